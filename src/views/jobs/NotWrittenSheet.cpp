/*
 * Builds a dialog with a heading and a list of photos with reasons. Everything is copied out of
 * the job in the constructor, so the job need not outlive the call and later changes to it do not
 * show.
 */
#include "views/jobs/NotWrittenSheet.h"

#include "views/common/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

QString NotWrittenSheet::heading(const Job &job)
{
    // A job without a list counts as zero, which reads "0 photos"; just a count of 1 drops the
    // "s".
    const qsizetype count = job.notWritten ? job.notWritten->size() : 0;
    return QStringLiteral("\u201C%1\u201D: %2 photo%3 not written").arg(job.label).arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

NotWrittenSheet::NotWrittenSheet(const Job &job, QWidget *parent) : QDialog(parent), m_photos(new QStandardItemModel(this))
{
    setObjectName(QStringLiteral("NotWrittenSheet"));
    setWindowTitle(QStringLiteral("Photos not written"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(520);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto *title = new QLabel(heading(job), this);
    title->setWordWrap(true);
    TextStyle::apply(title, TextStyle::Font::headline);
    layout->addWidget(title);

    // One row a photo: its name, and why under it.
    for (const NotWrittenPhoto &photo : job.notWritten.value_or(QList<NotWrittenPhoto>())) {
        auto *item = new QStandardItem(photo.name + u'\n' + photo.reason);
        // The view cuts long lines in the middle, so the tooltip carries the whole reason.
        item->setToolTip(photo.reason);
        item->setEditable(false);
        m_photos->appendRow(item);
    }
    auto *list = new QListView(this);
    list->setObjectName(QStringLiteral("photos"));
    list->setModel(m_photos);
    // Lets the view measure one row and use its size for the rest, which suits rows made of a name
    // above a reason.
    list->setUniformItemSizes(true);
    list->setSpacing(2);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setTextElideMode(Qt::ElideMiddle);
    list->setMinimumHeight(220);
    layout->addWidget(list, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("done"));
    // The default button, so Enter closes the sheet too.
    done->setDefault(true);
    buttons->addWidget(done);
    layout->addLayout(buttons);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
}

#include "moc_NotWrittenSheet.cpp"
