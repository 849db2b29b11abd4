/*
 * Builds a window-modal dialog with one checkable model row per interrupted pass and reports the
 * choice through a single callback. The check states in the item model are the only record of the
 * choice: selected() reads them afresh each time, both for enabling the resume button and for
 * answering its click. Neither button closes the dialog itself; both only call m_onResume, which
 * must therefore hold a function.
 */
#include "views/jobs/ResumePassesSheet.h"

#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

// An unknown kind falls through to the gear, so a pass of a new kind is still listed with an icon.
QString ResumePassesSheet::passKindSymbol(const QString &kind)
{
    if (kind == u"faces")
        return QStringLiteral("person.crop.square");
    if (kind == u"dedup")
        return QStringLiteral("doc.on.doc");
    if (kind == u"describe")
        return QStringLiteral("sparkles");
    return QStringLiteral("gearshape");
}

ResumePassesSheet::ResumePassesSheet(QList<InterruptedPass> passes, std::function<void(QList<qint64>)> onResume,
                                     QWidget *parent)
    : QDialog(parent), m_passes(std::move(passes)), m_onResume(std::move(onResume)),
      m_model(new QStandardItemModel(this)), m_resume(new QPushButton(QStringLiteral("Resume Selected"), this))
{
    setObjectName(QStringLiteral("ResumePassesSheet"));
    setWindowTitle(QStringLiteral("Resume interrupted work?"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(440);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto *heading = new QVBoxLayout;
    heading->setSpacing(6);
    auto *title = new QLabel(QStringLiteral("Resume interrupted work?"), this);
    TextStyle::apply(title, TextStyle::Font::title2, true);
    heading->addWidget(title);
    auto *explanation = new QLabel(QStringLiteral("These background jobs didn't finish before the engine last stopped. "
                                                  "Choose which to continue where they left off."),
                                   this);
    explanation->setWordWrap(true);
    TextStyle::makeSecondary(explanation);
    heading->addWidget(explanation);
    layout->addLayout(heading);

    // Every pass starts ticked; labels are the engine's, shown as they come.
    for (const InterruptedPass &pass : std::as_const(m_passes)) {
        auto *item = new QStandardItem(SystemSymbol::icon(passKindSymbol(pass.kind)), pass.label);
        // The id is stored under the item's default data role, the same one selected() reads back
        // with data(). Changing the role in one place means changing it in the other.
        item->setData(pass.id);
        item->setCheckable(true);
        item->setCheckState(Qt::Checked);
        item->setEditable(false);
        item->setSelectable(false);
        m_model->appendRow(item);
    }
    auto *list = new QListView(this);
    list->setObjectName(QStringLiteral("passes"));
    list->setModel(m_model);
    list->setFrameShape(QFrame::NoFrame);
    list->setSpacing(4);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->viewport()->setAutoFillBackground(false);
    // sizeHintForRow() gives -1 when there is no row, hence the fallback of 28. The added 8 is
    // twice the spacing of 4. With a hint of 20 a row counts 28, so 3 passes make 3 * 28 + 4 = 88
    // pixels, while 10 passes are capped at 8 * 28 + 4 = 228 and scroll.
    const int rowHeight = list->sizeHintForRow(0) > 0 ? list->sizeHintForRow(0) + 8 : 28;
    list->setFixedHeight(std::min<int>(int(m_passes.size()), 8) * rowHeight + 4);
    layout->addWidget(list);
    connect(m_model, &QStandardItemModel::itemChanged, this, &ResumePassesSheet::updateButtons);

    auto *buttons = new QHBoxLayout;
    auto *skip = new QPushButton(QStringLiteral("Skip All"), this);
    skip->setObjectName(QStringLiteral("skipAll"));
    skip->setAutoDefault(false);
    buttons->addWidget(skip);
    buttons->addStretch(1);
    m_resume->setObjectName(QStringLiteral("resumeSelected"));
    m_resume->setDefault(true);
    buttons->addWidget(m_resume);
    layout->addLayout(buttons);

    // The empty list is the callback's sign for skipping. The resume handler below never sends
    // one, so the two answers stay distinct.
    connect(skip, &QPushButton::clicked, this, [this] { m_onResume({}); });
    connect(m_resume, &QPushButton::clicked, this, [this] {
        const QList<qint64> ids = selected();
        if (!ids.isEmpty())
            m_onResume(ids);
    });
    // Sets the button's first state, as itemChanged reports only later ticks; with no passes it
    // starts disabled.
    updateButtons();
}

QList<qint64> ResumePassesSheet::selected() const
{
    QList<qint64> ids;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QStandardItem *item = m_model->item(row);
        if (item->checkState() == Qt::Checked)
            ids.append(item->data().toLongLong());
    }
    return ids;
}

void ResumePassesSheet::updateButtons()
{
    m_resume->setEnabled(!selected().isEmpty());
}

#include "moc_ResumePassesSheet.cpp"
