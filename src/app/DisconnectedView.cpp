#include "app/DisconnectedView.h"

#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

DisconnectedView::DisconnectedView(const QString &message, std::function<void()> retry, QWidget *parent)
    : QWidget(parent), m_message(message), m_retry(std::move(retry)),
      m_restart(new QPushButton(QStringLiteral("Restart Engine"), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->addStretch(1);

    auto *symbol = new QLabel(this);
    symbol->setPixmap(SystemSymbol::pixmap(QStringLiteral("bolt.horizontal.circle"), 56, QColor(255, 149, 0),
                                           devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);

    auto *title = new QLabel(QStringLiteral("Engine not reachable"), this);
    TextStyle::apply(title, TextStyle::Font::title2, true);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    // The reason can be long and spread over lines; the user may want to copy it.
    auto *text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("failureMessage"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    // Centred lines, at most 520 wide, whatever the message's length.
    text->setFixedWidth(520);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    TextStyle::apply(text, TextStyle::Font::callout);
    TextStyle::makeSecondary(text);
    // Centred by a row rather than by alignment: an aligned item is asked its height for the whole
    // column's width and would get one line, while the row asks it for its own 520.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(text);
    row->addStretch(1);
    layout->addLayout(row);

    QFont large = m_restart->font();
    large.setPointSizeF(large.pointSizeF() * 1.15);
    m_restart->setFont(large);
    m_restart->setMinimumHeight(32);
    m_restart->setDefault(true);
    connect(m_restart, &QPushButton::clicked, this, [this] {
        if (m_retry)
            m_retry();
    });
    layout->addWidget(m_restart, 0, Qt::AlignHCenter);

    // The window's default action: Return presses the button.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, m_restart, &QPushButton::click);
    }

    layout->addStretch(1);
}

#include "moc_DisconnectedView.cpp"
