/*
 * Builds a capsule-shaped row of icon, line edit and clear button and ties it to ContentView in
 * both directions. Typed text goes out through textEdited, and the content view's change signal
 * brings back text that was set elsewhere. The widget keeps no search state of its own: the text
 * and the clear button's visibility are read from the content view at construction and again after
 * each change signal.
 */
#include "app/SearchField.h"

#include "app/ContentView.h"
#include "views/common/SystemSymbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

SearchField::SearchField(ContentView *content, QWidget *parent)
    : QFrame(parent), m_content(content), m_field(new QLineEdit(this)), m_clear(new QToolButton(this))
{
    setObjectName(QStringLiteral("searchField"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.55f);
    auto *icon = new QLabel(this);
    icon->setPixmap(SystemSymbol::pixmap(QStringLiteral("magnifyingglass"), 13, secondary, devicePixelRatioF()));
    row->addWidget(icon);

    m_field->setPlaceholderText(QStringLiteral("Find photos…"));
    m_field->setFixedWidth(220);
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_field->setText(content->searchText());
    row->addWidget(m_field);

    m_clear->setAutoRaise(true);
    m_clear->setIcon(QIcon(SystemSymbol::pixmap(QStringLiteral("xmark.circle.fill"), 13, secondary, devicePixelRatioF())));
    m_clear->setIconSize(QSize(13, 13));
    m_clear->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
    m_clear->setToolTip(QStringLiteral("Clear the search"));
    // Set by hand once, because searchingChanged only reports later changes.
    m_clear->setVisible(content->searching());
    row->addWidget(m_clear);

    // textEdited fires for the user's edits but not for setText, so text copied in from the
    // content view is not sent back to it.
    connect(m_field, &QLineEdit::textEdited, content, &ContentView::setSearchText);
    connect(content, &ContentView::searchTextChanged, this, [this] {
        // The user's own typing comes back through this signal. Calling setText then would move
        // the cursor to the end in the middle of an edit, so equal text is left alone.
        if (m_field->text() != m_content->searchText())
            m_field->setText(m_content->searchText());
    });
    connect(m_field, &QLineEdit::returnPressed, content, [content] { content->runSearch(); });
    connect(content, &ContentView::searchingChanged, this, [this] { m_clear->setVisible(m_content->searching()); });
    connect(m_clear, &QToolButton::clicked, content, &ContentView::endSearch);
}

void SearchField::paintEvent(QPaintEvent *event)
{
    // A capsule in a faint tint of the text colour.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.08f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // The half-pixel inset keeps the antialiased edge inside the widget. A height of 28 gives an
    // area 27 high and a corner radius of 13.5, which makes the ends full half circles.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
    QFrame::paintEvent(event);
}

#include "moc_SearchField.cpp"
