#include "views/settings/OnboardingView.h"

#include "core/Defaults.h"
#include "store/LibraryStore.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/settings/ReleaseNote.h"
#include "views/settings/VisionModelPicker.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QString onboardedKey = QStringLiteral("onboarded");
// Shared by visionModel and the picker, which have to use the same key for the chosen model to be
// read back.
const QString visionModelKey = QStringLiteral("visionModel");
const QString whatsNewLastSeenBuildKey = QStringLiteral("whatsNewLastSeenBuild");

// Draws the symbol once, with the tint and pixel ratio the parent has at that moment; a later
// change of either doesn't redraw it. The symbol's name is kept as a property because a pixmap
// can't be asked for it.
QLabel *symbolLabel(const QString &symbol, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(SystemSymbol::pixmap(symbol, size, TextStyle::tintColor(parent), parent->devicePixelRatioF()));
    label->setProperty("symbol", symbol);
    return label;
}

QLabel *wrappedText(const QString &text, QWidget *parent, Qt::Alignment alignment)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    TextStyle::makeSecondary(label);
    return label;
}

// A wrapped text of a fixed width, as tall as all its lines (a nested layout would otherwise give
// it the height of one).
void fixWidth(QLabel *label, int width)
{
    label->setFixedWidth(width);
    // The height is worked out from the label's present text and font, so both must be set before
    // this call; a later change would leave the minimum out of date.
    label->setMinimumHeight(label->heightForWidth(width));
}

// One step: its content in a column, centred from top to bottom.
struct StepPage {
    // Neither pointer owns anything: the page belongs to its Qt parent, and the layout to the
    // page.
    QWidget *page = nullptr;
    QVBoxLayout *content = nullptr;
};

// The equal stretches above and below the content layout share the spare height, which is what
// centres it. Callers add their widgets to the content layout only, since anything added to the
// outer column would land below the second stretch.
StepPage makeStepPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    column->setSpacing(24);
    column->addStretch(1);
    auto *content = new QVBoxLayout;
    content->setSpacing(16);
    column->addLayout(content);
    column->addStretch(1);
    return {page, content};
}

// A symbol, a bold title and a short text, all centred.
void addCentredHeading(const StepPage &step, const QString &symbol, int symbolSize, const QString &title,
                       TextStyle::Font titleFont, const QString &text)
{
    step.content->addWidget(symbolLabel(symbol, symbolSize, step.page));
    auto *titleLabel = new QLabel(title, step.page);
    titleLabel->setAlignment(Qt::AlignCenter);
    TextStyle::apply(titleLabel, titleFont, true);
    step.content->addWidget(titleLabel);
    auto *textLabel = wrappedText(text, step.page, Qt::AlignHCenter);
    // The width is fixed before the label is placed, so the layout already sees the full height of
    // the wrapped text.
    fixWidth(textLabel, 460);
    step.content->addWidget(textLabel, 0, Qt::AlignHCenter);
}

QPushButton *largeButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    // A minimum rather than a fixed height, so a larger font can still make the button taller.
    button->setMinimumHeight(32);
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 16px; }"));
    return button;
}

QPushButton *plainButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 4px 8px; }"));
    TextStyle::makeSecondary(button);
    return button;
}

} // namespace

OnboardingView::OnboardingView(LibraryStore *store, std::function<void()> openLibraryPanel,
                               std::function<void()> createLibraryPanel, QWidget *parent)
    : QWidget(parent), m_store(store), m_openLibraryPanel(std::move(openLibraryPanel)),
      m_createLibraryPanel(std::move(createLibraryPanel))
{
    setObjectName(QStringLiteral("OnboardingView"));
    // Lets the view itself hold the keyboard focus, so keyPressEvent can receive Return when no
    // button has it.
    setFocusPolicy(Qt::StrongFocus);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 40, 40, 40);
    m_pages = new QStackedWidget(this);
    m_pages->setMaximumWidth(560);
    m_pages->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The order of these three calls fixes the page indexes that setStep relies on. They also
    // create the buttons that keyPressEvent clicks, so all three have to run before the view takes
    // input.
    m_pages->addWidget(makeWelcomeStep());
    m_pages->addWidget(makeBasicsStep());
    m_pages->addWidget(makeLibraryStep());
    // Centred, as wide as it may be: the space beyond 560 goes to the two sides.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // The large stretch factor gives the pages nearly all the width until their maximum is
    // reached. With 400 pixels the sides get less than one each; with 1080 the pages stop at 560
    // and the other 520 are split, about 260 a side.
    row->addWidget(m_pages, 1000);
    row->addStretch(1);
    outer->addLayout(row, 1);

    // Above every step, in the top-trailing corner.
    m_skip = plainButton(QStringLiteral("Skip"), this);
    // This button is in no layout, as it has to float over the pages; placeSkip positions it on
    // every resize.
    m_skip->setObjectName(QStringLiteral("skipButton"));
    connect(m_skip, &QPushButton::clicked, this, [this] { finish(); });
    m_skip->raise();

    setStep(0);
}

QString OnboardingView::visionModel() const
{
    const QString stored = m_store->defaults().value(visionModelKey).toString();
    // Asks whether the key exists rather than whether its value is empty, so a stored empty string
    // is returned as it is and the default applies only when nothing has been stored.
    return m_store->defaults().contains(visionModelKey) ? stored : defaultVisionModel();
}

QWidget *OnboardingView::makeWelcomeStep()
{
    const StepPage step = makeStepPage(this);
    QWidget *page = step.page;
    QVBoxLayout *content = step.content;
    addCentredHeading(step, QStringLiteral("photo.stack"), 60, QStringLiteral("Welcome to Korimbel"),
                      TextStyle::Font::largeTitle,
                      QStringLiteral("Cut a big shoot down to the keepers \u2014 or just run AI over a folder to make "
                                     "it searchable. Everything runs on this computer; originals are never modified."));

    auto *features = new QWidget(page);
    // As wide as the heading's text, so the two blocks line up.
    features->setFixedWidth(460);
    auto *rows = new QVBoxLayout(features);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    // The icon is as tall as one line of the view's font, which lets it sit level with the first
    // line of its text.
    const int iconSize = QFontMetrics(font()).height();
    for (const QString &text : {QStringLiteral("Sharpness, exposure, duplicates and bursts are scored automatically."),
                                QStringLiteral("A local vision model can caption, rate, and let you search by what's in a "
                                               "photo."),
                                QStringLiteral("Faces are detected and grouped so you can find everyone.")}) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *icon = new QLabel(features);
        icon->setPixmap(SystemSymbol::pixmap(QStringLiteral("checkmark.circle.fill"), iconSize, QColor(52, 199, 89),
                                             devicePixelRatioF()));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *label = wrappedText(text, features, Qt::AlignLeft);
        label->setObjectName(QStringLiteral("featureRow"));
        // The text gets what the icon and the gap leave over: with a 17-pixel icon, 460 - 17 - 8 =
        // 435. The row's spacing must already be set when it is read here.
        fixWidth(label, 460 - iconSize - row->spacing());
        row->addWidget(label, 1);
        rows->addLayout(row);
    }
    content->addWidget(features, 0, Qt::AlignHCenter);

    m_getStarted = largeButton(QStringLiteral("Get started"), page);
    // Marks the button as the default one. Only a QDialog passes Return on to such a button by
    // itself, so keyPressEvent does the clicking for this view.
    m_getStarted->setDefault(true);
    connect(m_getStarted, &QPushButton::clicked, this, [this] { setStep(1); });
    content->addWidget(m_getStarted, 0, Qt::AlignHCenter);
    return page;
}

QWidget *OnboardingView::makeBasicsStep()
{
    const StepPage step = makeStepPage(this);
    QWidget *page = step.page;
    QVBoxLayout *content = step.content;
    auto *title = new QLabel(QStringLiteral("A couple of basics"), page);
    TextStyle::apply(title, TextStyle::Font::title, true);
    content->addWidget(title);
    content->addWidget(wrappedText(QStringLiteral("These power the AI captions, ratings, and search. Optional \u2014 you "
                                                  "can change them anytime in Preferences."),
                                   page, Qt::AlignLeft));

    auto *box = new QGroupBox(QStringLiteral("Local vision model (Ollama)"), page);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(4 + 8, 4 + 8, 4 + 8, 4 + 8);
    boxLayout->setSpacing(8);
    m_modelPicker = makeModelPicker(box);
    boxLayout->addWidget(m_modelPicker);
    auto *hint = wrappedText(QStringLiteral("Powers AI captions, ratings, and search. Skip if you only want technical "
                                            "culling \u2014 you can set this up later in Preferences \u25B8 AI."),
                             box, Qt::AlignLeft);
    // The font can be set this late because the hint has no fixed width and so no height computed
    // from an earlier font.
    TextStyle::apply(hint, TextStyle::Font::caption);
    boxLayout->addWidget(hint);
    content->addWidget(box);

    auto *row = new QHBoxLayout;
    m_back = new QPushButton(QStringLiteral("Back"), page);
    // Going back only switches pages; the picker and whatever was chosen in it stay as they are.
    connect(m_back, &QPushButton::clicked, this, [this] { setStep(0); });
    row->addWidget(m_back);
    row->addStretch(1);
    m_continue = largeButton(QStringLiteral("Continue"), page);
    m_continue->setDefault(true);
    connect(m_continue, &QPushButton::clicked, this, [this] { setStep(2); });
    row->addWidget(m_continue);
    content->addLayout(row);
    return page;
}

VisionModelPicker *OnboardingView::makeModelPicker(QWidget *parent)
{
    // Writes "visionModel" the moment a model is chosen.
    auto *picker = new VisionModelPicker(m_store, visionModelKey, parent);
    picker->setObjectName(QStringLiteral("visionModelPicker"));
    return picker;
}

QWidget *OnboardingView::makeLibraryStep()
{
    const StepPage step = makeStepPage(this);
    QWidget *page = step.page;
    QVBoxLayout *content = step.content;
    addCentredHeading(step, QStringLiteral("folder.badge.plus"), 52, QStringLiteral("Open your first library"),
                      TextStyle::Font::title,
                      QStringLiteral("A library holds Korimbel's catalog and cache. Pick an existing one or create "
                                     "a new folder \u2014 then add a source of photos."));

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch(1);
    m_openLibrary = largeButton(QStringLiteral("Open Library\u2026"), page);
    m_openLibrary->setObjectName(QStringLiteral("openLibraryButton"));
    m_openLibrary->setIcon(SystemSymbol::icon(QStringLiteral("folder")));
    // With auto-default off, a surrounding dialog won't adopt this button as its default, in
    // keeping with a step that has no default action.
    m_openLibrary->setAutoDefault(false);
    // Passes the member by reference; finish makes its own copy before running it.
    connect(m_openLibrary, &QPushButton::clicked, this, [this] { finish(m_openLibraryPanel); });
    row->addWidget(m_openLibrary);
    m_newLibrary = largeButton(QStringLiteral("New Library\u2026"), page);
    m_newLibrary->setObjectName(QStringLiteral("newLibraryButton"));
    m_newLibrary->setIcon(SystemSymbol::icon(QStringLiteral("folder.badge.plus")));
    m_newLibrary->setAutoDefault(false);
    connect(m_newLibrary, &QPushButton::clicked, this, [this] { finish(m_createLibraryPanel); });
    row->addWidget(m_newLibrary);
    row->addStretch(1);
    content->addLayout(row);

    m_later = plainButton(QStringLiteral("I'll do this later"), page);
    m_later->setAutoDefault(false);
    // Does the same as Skip: the flags are written and no panel follows.
    connect(m_later, &QPushButton::clicked, this, [this] { finish(); });
    content->addWidget(m_later, 0, Qt::AlignHCenter);
    return page;
}

void OnboardingView::setStep(int step)
{
    m_step = step;
    // Steps 0 and 1 show their own page, and any other value shows the library page. setStep(5),
    // for instance, selects index 2 while m_step stays 5, so code that tests m_step should treat
    // everything but 0 and 1 as the last step.
    m_pages->setCurrentIndex(step == 0 || step == 1 ? step : 2);
}

QWidget *OnboardingView::currentPage() const
{
    return m_pages->currentWidget();
}

void OnboardingView::finish()
{
    // nullptr becomes an empty function, so the other overload writes the flags and runs nothing.
    finish(nullptr);
}

void OnboardingView::finish(const std::function<void()> &panel)
{
    // Onboarding counts as done before any panel shows, so cancelling the panel keeps it done; the
    // installed build's release note counts as seen.
    const QString build = ReleaseNote::currentBuild();
    // Both values are written whichever way the user leaves, so skipping on the first page counts
    // as much as reaching the last one.
    m_store->defaults().setValue(onboardedKey, true);
    m_store->defaults().setValue(whatsNewLastSeenBuildKey, build);
    // The panel runs after this view may have been replaced: copy it first.
    const auto run = panel;
    if (run)
        run();
}

void OnboardingView::keyPressEvent(QKeyEvent *event)
{
    // Return is the step's default action: "Get started", then "Continue"; the library step has none.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_step == 0) {
            // Clicking the button, rather than calling setStep, keeps Return and the mouse on one
            // path, and a disabled button would ignore both.
            m_getStarted->click();
            return;
        }
        if (m_step == 1) {
            m_continue->click();
            return;
        }
    }
    // Other keys, and Return on the library step, go to the base class, which leaves them for the
    // parent widget. The handled cases return earlier and so keep the event.
    QWidget::keyPressEvent(event);
}

void OnboardingView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The button's place depends on the view's width, so it has to be worked out again after each
    // resize.
    placeSkip();
}

void OnboardingView::placeSkip()
{
    // The size must be settled first because the position is measured from the right edge: in a
    // view 800 wide, a button 60 wide goes to x = 800 - 60 - 12 = 728.
    m_skip->adjustSize();
    m_skip->move(width() - m_skip->width() - 12, 12);
    m_skip->raise();
}

#include "moc_OnboardingView.cpp"
