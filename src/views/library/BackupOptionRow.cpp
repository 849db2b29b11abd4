/*
 * Composes one clickable option from a radio mark and three labels held in a layout. The base
 * button supplies focus and the clicked signal, while the selected state is only displayed here: a
 * click does not change it, and the owner has to answer with setSelected(). Size queries go to the
 * layout, so the wrapped subtitle decides the row's height.
 */
#include "views/library/BackupOptionRow.h"

#include "views/common/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

BackupOptionRow::BackupOptionRow(QWidget *parent)
    : QAbstractButton(parent), m_mark(new QRadioButton(this)), m_title(new QLabel(this)), m_size(new QLabel(this)),
      m_subtitle(new QLabel(this))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The row takes every click; its parts only show.
    for (QWidget *part : std::initializer_list<QWidget *>{m_mark, m_title, m_size, m_subtitle}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        part->setFocusPolicy(Qt::NoFocus);
    }
    // Qt's auto-exclusion works among buttons of one parent, and each mark has its own row as
    // parent. The owner keeps the rows exclusive by setting each of them.
    m_mark->setAutoExclusive(false);
    QFont medium = m_title->font();
    medium.setWeight(QFont::Medium);
    m_title->setFont(medium);
    TextStyle::makeSecondary(m_size);
    m_size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_subtitle->setWordWrap(true);
    TextStyle::apply(m_subtitle, TextStyle::Font::caption);
    TextStyle::makeSecondary(m_subtitle);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(m_mark, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLine = new QHBoxLayout;
    titleLine->addWidget(m_title);
    titleLine->addStretch();
    titleLine->addWidget(m_size);
    texts->addLayout(titleLine);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
}

// The state lives in the mark, not in this button's own checked flag, so isSelected() is the one
// to ask, not isChecked().
void BackupOptionRow::setSelected(bool selected)
{
    m_mark->setChecked(selected);
}

bool BackupOptionRow::isSelected() const
{
    return m_mark->isChecked();
}

void BackupOptionRow::setTexts(const QString &title, const QString &size, const QString &subtitle)
{
    m_title->setText(title);
    m_size->setText(size);
    m_subtitle->setText(subtitle);
    // Tells the parent layout to ask for the size again, since a longer subtitle may wrap onto
    // more lines.
    updateGeometry();
}

QString BackupOptionRow::title() const
{
    return m_title->text();
}

QString BackupOptionRow::size() const
{
    return m_size->text();
}

QString BackupOptionRow::subtitle() const
{
    return m_subtitle->text();
}

QSize BackupOptionRow::sizeHint() const
{
    return layout()->sizeHint();
}

QSize BackupOptionRow::minimumSizeHint() const
{
    return layout()->minimumSize();
}

bool BackupOptionRow::hasHeightForWidth() const
{
    return true;
}

int BackupOptionRow::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

// The child widgets paint themselves; only the keyboard focus frame is left to draw, because the
// children never take focus.
void BackupOptionRow::paintEvent(QPaintEvent *)
{
    if (!hasFocus())
        return;
    QPainter painter(this);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

#include "moc_BackupOptionRow.cpp"
