/*
 * Builds a fixed-size dialog from a release note: a header, a scrolling list of changes and a
 * bottom row with a check box and a button. The content is laid out once, in the constructor, from
 * the dialog's own copy of the note. The two make functions also fill the member pointers and
 * lists that the accessors hand out. The button calls the callback with the check box's state and
 * leaves closing the dialog to it.
 */
#include "views/settings/WhatsNewView.h"

#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added. A value outside the list yields an invalid QColor.
QColor changeColour(ReleaseNote::Change::Kind kind)
{
    switch (kind) {
    case ReleaseNote::Change::Kind::improvement:
        return SystemColor::yellow();
    case ReleaseNote::Change::Kind::fix:
        return SystemColor::blue();
    case ReleaseNote::Change::Kind::thanks:
        return QColor(255, 45, 85); // pink
    }
    return {};
}

} // namespace

WhatsNewView::WhatsNewView(ReleaseNote note, std::function<void(bool)> onDone, QWidget *parent)
    : QDialog(parent), m_note(std::move(note)), m_onDone(std::move(onDone))
{
    setObjectName(QStringLiteral("WhatsNewView"));
    setWindowTitle(QStringLiteral("What's New"));
    setFixedSize(540, 480);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    // The stretch of 1 gives the list the height left over by the header and the bottom row, so a
    // long note scrolls while the button stays in view.
    layout->addWidget(makeChanges(), 1);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 12, 16, 12);
    m_dontShowAgain = new QCheckBox(QStringLiteral("Don't show me what changed next time"), this);
    TextStyle::makeSecondary(m_dontShowAgain);
    bottom->addWidget(m_dontShowAgain);
    bottom->addStretch(1);
    m_continue = new QPushButton(QStringLiteral("Continue"), this);
    m_continue->setDefault(true);
    m_continue->setAutoDefault(true);
    // The box starts unchecked, so a plain click reports false. An empty callback is allowed and
    // makes the click do nothing.
    connect(m_continue, &QPushButton::clicked, this, [this] {
        if (m_onDone)
            m_onDone(dontShowAgain());
    });
    bottom->addWidget(m_continue);
    layout->addLayout(bottom);
    m_continue->setFocus();
}

bool WhatsNewView::dontShowAgain() const
{
    return m_dontShowAgain->isChecked();
}

// Version "2.1" with build "45" gives "Version 2.1 (b45)".
QString WhatsNewView::versionText(const ReleaseNote &note)
{
    return QStringLiteral("Version ") + note.version + QStringLiteral(" (b") + note.build + u')';
}

QWidget *WhatsNewView::makeHeader()
{
    auto *header = new QWidget(this);
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(16, 24, 16, 8);
    layout->setSpacing(6);

    auto *symbol = new QLabel(header);
    symbol->setFixedHeight(50);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(SystemSymbol::pixmap(QStringLiteral("sparkles"), 40, TextStyle::tintColor(this), devicePixelRatioF()));
    layout->addWidget(symbol);

    auto *title = new QLabel(QStringLiteral("What's New"), header);
    title->setAlignment(Qt::AlignCenter);
    TextStyle::apply(title, TextStyle::Font::title, true);
    layout->addWidget(title);

    m_version = new QLabel(versionText(m_note), header);
    m_version->setObjectName(QStringLiteral("versionLine"));
    m_version->setAlignment(Qt::AlignCenter);
    TextStyle::apply(m_version, TextStyle::Font::callout);
    TextStyle::makeSecondary(m_version);
    layout->addWidget(m_version);

    // Without a headline no label is created, so the header keeps no empty line for it.
    if (m_note.headline) {
        m_headline = new QLabel(*m_note.headline, header);
        m_headline->setObjectName(QStringLiteral("headline"));
        m_headline->setAlignment(Qt::AlignCenter);
        m_headline->setContentsMargins(0, 2, 0, 0);
        TextStyle::apply(m_headline, TextStyle::Font::headline);
        layout->addWidget(m_headline);
    }
    return header;
}

QWidget *WhatsNewView::makeChanges()
{
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The list takes the viewport's width, so long texts wrap instead of running past the edge,
    // where no horizontal bar would reach them. The vertical bar stays visible, which keeps that
    // width the same for short and long notes.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto *list = new QWidget(scroll);
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    for (const ReleaseNote::Change &change : m_note.changes) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *symbol = new QLabel(list);
        symbol->setObjectName(QStringLiteral("changeSymbol"));
        symbol->setProperty("symbol", ReleaseNote::symbol(change.kind));
        symbol->setProperty("colour", changeColour(change.kind));
        symbol->setAccessibleName(ReleaseNote::label(change.kind));
        symbol->setFixedWidth(20);
        symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // The icon is as tall as a line in the dialog's font, so it matches the first line of a
        // wrapped text.
        const int size = QFontMetrics(font()).height();
        symbol->setPixmap(SystemSymbol::pixmap(ReleaseNote::symbol(change.kind), size, changeColour(change.kind),
                                               devicePixelRatioF()));
        row->addWidget(symbol, 0, Qt::AlignTop);
        auto *text = new QLabel(change.text, list);
        text->setObjectName(QStringLiteral("changeText"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(text, 1, Qt::AlignTop);
        layout->addLayout(row);
        // Both lists grow in the same pass, so an index in one belongs to the same index in the
        // other.
        m_symbols.append(symbol);
        m_texts.append(text);
    }
    // Takes up the spare height, so the rows of a short note stay together at the top.
    layout->addStretch(1);
    scroll->setWidget(list);
    return scroll;
}

#include "moc_WhatsNewView.cpp"
