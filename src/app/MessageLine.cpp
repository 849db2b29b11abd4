/*
 * Shows one line of text cut to the available width, and chooses whether that line is the store's
 * message or the window's notice. Signals from the store and from ContentView both lead to
 * refresh, which asks the message board what to show, fills the labels and hides what is not
 * needed. ElidedLabel keeps the whole text apart from the text on display, so it can cut it anew
 * at each resize.
 */
#include "app/MessageLine.h"

#include "app/ContentView.h"
#include "store/LibraryStore.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    // With the Ignored policy the length of a text does not ask for more width; the label takes
    // what the layout gives it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setWordWrap(false);
    // Characters such as < and & appear as they are instead of being read as markup.
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setFullText(const QString &text)
{
    // elide() overwrites the label's own text, so the whole text is kept here; otherwise a label
    // made narrow could not regain its words when widened.
    m_full = text;
    setToolTip(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // A width of zero lets the layout shrink the label below its current text, which would
    // otherwise hold the column open.
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    // One line always: breaks in the text read as blanks.
    QString line = m_full;
    line.replace(u'\n', u' ');
    setText(fontMetrics().elidedText(line, Qt::ElideRight, qMax(0, width())));
}

MessageLine::MessageLine(LibraryStore *store, ContentView *content, QWidget *parent)
    : QWidget(parent), m_store(store), m_content(content), m_messageRow(new QWidget(this)),
      m_sign(new QLabel(m_messageRow)), m_message(new ElidedLabel(m_messageRow)), m_close(new QToolButton(m_messageRow)), m_notice(new ElidedLabel(this))
{
    setObjectName(QStringLiteral("MessageLine"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto *row = new QHBoxLayout(m_messageRow);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);
    m_sign->setObjectName(QStringLiteral("messageSign"));
    row->addWidget(m_sign);
    TextStyle::apply(m_message, TextStyle::Font::callout);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_message, 1);
    row->addSpacing(8);
    m_close->setAutoRaise(true);
    m_close->setIcon(SystemSymbol::icon(QStringLiteral("xmark.circle.fill")));
    m_close->setToolTip(QStringLiteral("Close"));
    row->addWidget(m_close);
    column->addWidget(m_messageRow);

    TextStyle::apply(m_notice, TextStyle::Font::callout);
    m_notice->setContentsMargins(6, 6, 6, 6);
    column->addWidget(m_notice);

    // The click changes only the store; the row itself is shown or hidden in refresh.
    connect(m_close, &QToolButton::clicked, this, [this] { m_store->closeLastMessage(); });
    connect(store, &LibraryStore::lastMessageChanged, this, &MessageLine::refresh);
    connect(content, &ContentView::bannerChanged, this, &MessageLine::refresh);
    // The signals report later changes only, so the state at construction is read here.
    refresh();
}

bool MessageLine::showsMessage() const
{
    return shown() == MessageBoard::Shown::message;
}

bool MessageLine::showsNotice() const
{
    return shown() == MessageBoard::Shown::notice;
}

MessageBoard::Shown MessageLine::shown() const
{
    // Both showsMessage and showsNotice go through this one answer, so they are never true
    // together. The banner's stamp lets the board compare its age with the message's.
    return m_store->messages().shown(m_content->banner().has_value(), m_content->bannerStamp());
}

QString MessageLine::toneSymbol(MessageBoard::Tone tone)
{
    return tone == MessageBoard::Tone::success ? QStringLiteral("checkmark.circle.fill")
                                               : QStringLiteral("exclamationmark.triangle.fill");
}

void MessageLine::refresh()
{
    const bool message = showsMessage();
    const bool notice = showsNotice();
    // Without a message the sign keeps its old picture, which is hidden along with its row.
    if (message) {
        const MessageBoard::Tone tone = m_store->messages().tone();
        const QColor colour = tone == MessageBoard::Tone::success ? SystemColor::green() : SystemColor::orange();
        m_sign->setPixmap(SystemSymbol::pixmap(toneSymbol(tone), 14, colour, devicePixelRatioF()));
    }
    // The message and the banner are dereferenced only when shown() has chosen them; in the other
    // case the label is emptied, its tooltip included.
    m_message->setFullText(message ? *m_store->lastMessage() : QString());
    m_notice->setFullText(notice ? *m_content->banner() : QString());
    m_messageRow->setVisible(message);
    m_notice->setVisible(notice);
    // Hiding the whole widget takes the divider away too, so an idle line uses no room in the
    // column.
    setVisible(message || notice);
}

#include "moc_MessageLine.cpp"
