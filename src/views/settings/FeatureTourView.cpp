/*
 * Shows a fixed-size dialog that steps through a static table of cards, with one set of widgets
 * refilled for each card. Buttons, dots, swipes and drags all end in setStep(), which keeps m_step
 * in range and calls showCard() to bring the widgets in line with it. Going forward from the last
 * card calls m_onDone instead, as does Skip; closing the dialog is left to that callback. While
 * the dialog is shown, an event filter on the application watches wheel and mouse input and passes
 * it to TourSwipe and TourDrag, whose verdicts reach turn().
 */
#include "views/settings/FeatureTourView.h"

#include "core/Clock.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/settings/TourStepDot.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

namespace {

// Draws the cap with a style sheet based on the parent's text colour as it is at this moment; a
// later palette change does not recolour it.
QLabel *makeKeyCap(const QString &text, QWidget *parent)
{
    auto *cap = new QLabel(text, parent);
    cap->setObjectName(QStringLiteral("keyCap"));
    QFont font = TextStyle::font(TextStyle::Font::caption);
    font.setWeight(QFont::DemiBold);
    cap->setFont(font);
    const QColor ink = parent->palette().color(QPalette::WindowText);
    // A low alpha of the text colour gives a faint tint that suits light and dark palettes alike.
    // Black ink with 0.08 yields rgba(0,0,0,0.08).
    const auto rgba = [&ink](qreal alpha) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(ink.red()).arg(ink.green()).arg(ink.blue()).arg(alpha);
    };
    cap->setStyleSheet(QStringLiteral("QLabel#keyCap { padding: 3px 7px; border-radius: 5px; background: %1;"
                                      " border: 1px solid %2; }")
                           .arg(rgba(0.08), rgba(0.25)));
    return cap;
}

} // namespace

const QList<FeatureTourView::Card> &FeatureTourView::cards()
{
    // Built on the first call and kept, so references to its cards stay valid. The number of dots
    // and the last step follow from its size; it needs at least one entry, because setStep()
    // clamps to size - 1 and showCard() indexes it unchecked.
    static const QList<Card> table = {
        {QStringLiteral("checkmark.circle"), QStringLiteral("Cull at speed"),
         QStringLiteral("Step through a shoot and Keep or Reject each shot with a tap or a keystroke. Korimbel surfaces the "
                        "best frames so you spend your time on the keepers, not the clutter."),
         true},
        {QStringLiteral("sparkles"), QStringLiteral("Scored automatically"),
         QStringLiteral("Every photo is rated for sharpness, exposure, duplicates and bursts, then rolled into a 0 to 5 "
                        "star rating you can sort and filter on. Your originals are never modified."),
         false},
        {QStringLiteral("text.magnifyingglass"), QStringLiteral("AI captions & search"),
         QStringLiteral("An on-device vision model captions and rates your photos, so you can search by what's in them (a "
                        "red car, a dog on a beach) or even what's happening (a dancing bride in the mountains). It all "
                        "runs locally, nothing is uploaded."),
         false},
        {QStringLiteral("person.2.fill"), QStringLiteral("Faces & people"),
         QStringLiteral("Faces are detected and grouped, so you can jump to everyone who appears across a shoot and rate or "
                        "filter by person."),
         false},
        {QStringLiteral("square.on.square"), QStringLiteral("Find duplicates"),
         QStringLiteral("Catch exact and near-duplicate frames, compare them side by side, and move the extras to the "
                        "Trash. Everything stays recoverable, never permanently deleted."),
         false},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("Edit, export & back up"),
         QStringLiteral("Preview Lightroom edits, export originals or compact copies, and back up any collection, album or "
                        "iCloud import. Organize with collections, albums and smart collections."),
         false},
    };
    return table;
}

const QList<QStringList> &FeatureTourView::keyLegendRows()
{
    // Each row holds key, meaning, key, meaning. makeKeyLegend() reads columns 0 to 3 without a
    // length check, so a row needs four strings.
    static const QList<QStringList> rows = {
        {QStringLiteral("\u2190 \u2192"), QStringLiteral("Move"), QStringLiteral("Space"), QStringLiteral("Preview")},
        {QStringLiteral("Return"), QStringLiteral("Keep"), QStringLiteral("C"), QStringLiteral("Clear")},
        {QStringLiteral("X"), QStringLiteral("Reject"), QStringLiteral("1 to 5"), QStringLiteral("Rate")},
    };
    return rows;
}

// onDone may be empty; it is tested before each call. The clock provides the times handed to
// m_swipe.
FeatureTourView::FeatureTourView(std::function<void()> onDone, QWidget *parent)
    : QDialog(parent), m_onDone(std::move(onDone)), m_clock(&Clock::system())
{
    setObjectName(QStringLiteral("FeatureTourView"));
    setWindowTitle(QStringLiteral("Korimbel Tutorial"));
    setFixedSize(560, 510);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(16, 12, 16, 0);
    top->addStretch(1);
    m_skip = new QPushButton(QStringLiteral("Skip"), this);
    m_skip->setFlat(true);
    // Push buttons in a QDialog are auto-default and would take Return while focused. Turning this
    // off here and on Back leaves Return to m_next.
    m_skip->setAutoDefault(false);
    TextStyle::makeSecondary(m_skip);
    m_skip->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 6px; }"));
    connect(m_skip, &QPushButton::clicked, this, [this] {
        if (m_onDone)
            m_onDone();
    });
    top->addWidget(m_skip);
    layout->addLayout(top);

    // This stretch and the one below the key legend share the spare height, so the content stays
    // vertically centred although the legend comes and goes and the texts differ in length.
    layout->addStretch(1);

    m_icon = new QLabel(this);
    m_icon->setFixedHeight(66);
    m_icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_icon);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("cardTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setContentsMargins(0, 6, 0, 0);
    TextStyle::apply(m_title, TextStyle::Font::title, true);
    layout->addWidget(m_title);

    m_body = new QLabel(this);
    m_body->setObjectName(QStringLiteral("cardBody"));
    m_body->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_body->setWordWrap(true);
    m_body->setFixedWidth(440); // the full width: a wrapped label's own hint is narrow
    m_body->setContentsMargins(0, 6, 0, 0);
    TextStyle::makeSecondary(m_body);
    layout->addWidget(m_body, 0, Qt::AlignHCenter);

    m_keyLegend = makeKeyLegend();
    layout->addWidget(m_keyLegend, 0, Qt::AlignHCenter);

    layout->addStretch(1);

    auto *dots = new QHBoxLayout;
    dots->setContentsMargins(0, 0, 0, 14);
    dots->setSpacing(9);
    dots->addStretch(1);
    for (int i = 0; i < cards().size(); ++i) {
        auto *dot = new TourStepDot(i, this);
        // The index is captured by value, since the loop variable is gone by the time of a click.
        connect(dot, &QAbstractButton::clicked, this, [this, i] { setStep(i); });
        dots->addWidget(dot);
        m_dots.append(dot);
    }
    dots->addStretch(1);
    layout->addLayout(dots);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 0, 16, 16);
    m_back = new QPushButton(QStringLiteral("Back"), this);
    m_back->setAutoDefault(false);
    connect(m_back, &QPushButton::clicked, this, &FeatureTourView::goBack);
    bottom->addWidget(m_back);
    bottom->addStretch(1);
    m_next = new QPushButton(this);
    m_next->setDefault(true);
    m_next->setAutoDefault(true);
    // The test is the same as the one that picks the button's text in showCard(), so "Start
    // culling" is shown exactly when a click ends the tour.
    connect(m_next, &QPushButton::clicked, this, [this] {
        if (m_step < cards().size() - 1)
            advance();
        else if (m_onDone)
            m_onDone(); // "Start culling"
    });
    bottom->addWidget(m_next);
    layout->addLayout(bottom);

    // setStep() redraws only when the step changes, so the first card is drawn directly. All the
    // widgets showCard() touches have to exist by now.
    showCard();
}

FeatureTourView::~FeatureTourView()
{
    // Needed if the dialog is destroyed while visible: once the base destructor hides it, this
    // class's hideEvent() is no longer called. After a normal hide this does nothing.
    removeSwipeMonitor();
}

QWidget *FeatureTourView::makeKeyLegend()
{
    auto *legend = new QWidget(this);
    legend->setObjectName(QStringLiteral("keyLegend"));
    auto *grid = new QGridLayout(legend);
    grid->setContentsMargins(0, 16, 0, 0);
    grid->setHorizontalSpacing(9);
    grid->setVerticalSpacing(7);
    const QList<QStringList> &rows = keyLegendRows();
    for (int row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < 4; ++column) {
            const QString &text = rows[row][column];
            QLabel *cell = nullptr;
            // Even columns are keys and get a cap; odd columns are their meanings in plain
            // secondary text.
            if (column % 2 == 0) {
                cell = makeKeyCap(text, legend);
            } else {
                cell = new QLabel(text, legend);
                TextStyle::apply(cell, TextStyle::Font::callout);
                TextStyle::makeSecondary(cell);
            }
            grid->addWidget(cell, row, column, Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    return legend;
}

void FeatureTourView::setStep(int step)
{
    // With six cards the range is 0 to 5, so 9 becomes 5 and -2 becomes 0.
    step = std::clamp(step, 0, int(cards().size()) - 1);
    if (step == m_step)
        return;
    m_step = step;
    showCard();
}

void FeatureTourView::advance()
{
    // On the last card this ends the tour, so a forward swipe or drag there has the same effect as
    // the "Start culling" button. With six cards, step 4 moves to 5, and at step 5 the test 5 < 5
    // fails and m_onDone runs.
    if (m_step < cards().size() - 1)
        setStep(m_step + 1);
    else if (m_onDone)
        m_onDone();
}

void FeatureTourView::goBack()
{
    // Unlike advance(), there is nothing beyond the end here: on the first card the call has no
    // effect.
    if (m_step > 0)
        setStep(m_step - 1);
}

void FeatureTourView::showCard()
{
    // Relies on m_step being a valid index, which the clamp in setStep() maintains.
    const Card &card = cards()[m_step];
    m_icon->setPixmap(SystemSymbol::pixmap(card.icon, 54, TextStyle::tintColor(this), devicePixelRatioF()));
    // A pixmap does not tell which symbol it was made from, so the name is kept on the label as a
    // property.
    m_icon->setProperty("symbol", card.icon);
    m_title->setText(card.title);
    m_body->setText(card.body);
    m_body->setMinimumHeight(m_body->heightForWidth(m_body->width())); // every line, whatever the layout says
    m_keyLegend->setVisible(card.showKeys);
    // as_const keeps the range loop from detaching the list.
    for (TourStepDot *dot : std::as_const(m_dots))
        dot->setCurrent(dot->index() == m_step);
    m_back->setEnabled(m_step > 0);
    m_next->setText(m_step < cards().size() - 1 ? QStringLiteral("Next") : QStringLiteral("Start culling"));
}

void FeatureTourView::turn(TourTurn turn)
{
    // Any other value leaves the card as it is, so gesture results can be passed in without a
    // check.
    if (turn == TourTurn::advance)
        advance();
    else if (turn == TourTurn::goBack)
        goBack();
}

// ---- Swipes and drags ----

void FeatureTourView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    installSwipeMonitor();
}

void FeatureTourView::hideEvent(QHideEvent *event)
{
    removeSwipeMonitor();
    QDialog::hideEvent(event);
}

void FeatureTourView::installSwipeMonitor()
{
    // A repeated show event must not reset a swipe already under way.
    if (m_monitoring)
        return;
    // The filter goes on the application because native input arrives at QWindow objects, not at
    // this widget. It therefore sees the events of many objects, and eventFilter() has to sort
    // them out quickly.
    qApp->installEventFilter(this);
    m_monitoring = true;
    // A fresh recognizer, so that movement gathered during an earlier showing does not count
    // towards a new swipe.
    m_swipe = TourSwipe();
}

void FeatureTourView::removeSwipeMonitor()
{
    if (!m_monitoring)
        return;
    qApp->removeEventFilter(this);
    m_monitoring = false;
    // A press still held when the dialog hides must not be paired with a release after the next
    // show.
    m_pressAt.reset();
    m_dragging = false;
}

bool FeatureTourView::eventFilter(QObject *watched, QEvent *event)
{
    // Input reaches a top-level window once before it is handed to the widget under it (and then
    // perhaps to that widget's parents): watching windows sees each event exactly once.
    if (auto *window = qobject_cast<QWindow *>(watched)) {
        // Wheel events are taken from any window of the application while the tour is shown; mouse
        // events only from the dialog's own window, so that press and release positions share one
        // coordinate system.
        switch (event->type()) {
        case QEvent::Wheel:
            handleScroll(event);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            if (window == windowHandle())
                handleMouse(event);
            break;
        default:
            break;
        }
    }
    return false; // never swallowed
}

void FeatureTourView::handleScroll(QEvent *event)
{
    // The cast relies on eventFilter() having checked the type. A common wheel notch reports an
    // angleDelta of 120, which becomes 15 below; pixels are preferred whenever the device supplies
    // them.
    const auto *wheel = static_cast<QWheelEvent *>(event);
    // Points of movement: a touchpad's pixels, else a wheel's eighths of a degree.
    const QPointF delta = !wheel->pixelDelta().isNull() ? QPointF(wheel->pixelDelta()) : QPointF(wheel->angleDelta()) / 8.0;
    // Only the start and end of a scroll are told apart. Updates, momentum and wheels that report
    // no phase all stay "other".
    TourSwipe::Phase phase = TourSwipe::Phase::other;
    if (wheel->phase() == Qt::ScrollBegin)
        phase = TourSwipe::Phase::began;
    else if (wheel->phase() == Qt::ScrollEnd)
        phase = TourSwipe::Phase::ended;
    // A negative horizontal delta moves the content left, which advances.
    turn(m_swipe.handle(phase, delta.x(), delta.y(), m_clock->now()));
}

void FeatureTourView::handleMouse(QEvent *event)
{
    const auto *mouse = static_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton) {
            m_pressAt = mouse->position();
            m_dragging = false;
        }
        break;
    case QEvent::MouseMove:
        // A move event's button() is NoButton, so the held button is read from buttons(). Once
        // set, m_dragging stays set until the release, even if the pointer returns to where it was
        // pressed.
        if (m_pressAt && (mouse->buttons() & Qt::LeftButton) && TourDrag::started(mouse->position() - *m_pressAt))
            m_dragging = true;
        break;
    case QEvent::MouseButtonRelease:
        // m_pressAt is empty if the press came before the filter was installed or landed in
        // another window; such a release is ignored.
        if (mouse->button() == Qt::LeftButton && m_pressAt) {
            const QPointF translation = mouse->position() - *m_pressAt;
            // The release position is tested too, because a quick drag may deliver no move event
            // that passes the threshold.
            const bool dragged = m_dragging || TourDrag::started(translation);
            // Cleared before turn(), which can run m_onDone: the callback then finds the gesture
            // already finished, and no member is touched here after it.
            m_pressAt.reset();
            m_dragging = false;
            if (dragged)
                turn(TourDrag::turn(translation));
        }
        break;
    default:
        break;
    }
}

#include "moc_FeatureTourView.cpp"
