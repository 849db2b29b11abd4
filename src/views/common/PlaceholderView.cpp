/*
 * Lays out a title, a wrapping and selectable details line and an empty body layout in one column,
 * from top to bottom.
 */
#include "views/common/PlaceholderView.h"

#include "views/common/TextStyle.h"

#include <QLabel>
#include <QVBoxLayout>

// The body layout starts without a parent; it gets its owner only when it is added to the column
// below.
PlaceholderView::PlaceholderView(const QString &title, QWidget *parent)
    : QFrame(parent), m_title(new QLabel(title, this)), m_details(new QLabel(this)), m_body(new QVBoxLayout)
{
    setObjectName(QStringLiteral("placeholder"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);
    TextStyle::apply(m_title, TextStyle::Font::headline);
    m_title->setObjectName(QStringLiteral("placeholderTitle"));
    column->addWidget(m_title);
    m_details->setObjectName(QStringLiteral("placeholderDetails"));
    m_details->setWordWrap(true);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TextStyle::makeSecondary(m_details);
    column->addWidget(m_details);
    m_body->setContentsMargins(0, 4, 0, 0);
    // The stretch of 1 gives the body the spare height, which keeps the title and the details
    // together at the top.
    column->addLayout(m_body, 1);
}

QString PlaceholderView::title() const
{
    return m_title->text();
}

QString PlaceholderView::details() const
{
    return m_details->text();
}

void PlaceholderView::setDetails(const QString &details)
{
    m_details->setText(details);
}

#include "moc_PlaceholderView.cpp"
