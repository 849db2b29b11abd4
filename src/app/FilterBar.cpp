/*
 * Builds the row of filter controls and keeps it in step with the ContentView, which holds the
 * filter state. A user's pick goes to a ContentView setter; the view's change signals then run
 * showState(), which reads the values back into the controls. The controls therefore hold no state
 * of their own, and a change made elsewhere shows up here by the same path. The sort menu, search
 * field, people and places buttons are only created and placed here; showState() does not touch
 * them.
 */
#include "app/FilterBar.h"

#include "app/ContentView.h"
#include "app/LocationFilterButton.h"
#include "app/PeopleFilterButton.h"
#include "app/RatingStarRow.h"
#include "app/SearchField.h"
#include "app/SortMenu.h"
#include "views/common/ClickFocus.h"
#include "views/common/FlowLayout.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

// Sets the app's star row apart from the user's own, which is yellow.
const QColor aiPurple(175, 82, 222);

// Makes a toggle of fixed size, so that swapping its icon or text never shifts the controls after
// it. The caller adds the face, the help text and the click handler.
QToolButton *makeToggle(QWidget *parent)
{
    auto *toggle = new QToolButton(parent);
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setIconSize(QSize(22, 15));
    toggle->setFixedSize(30, 22);
    return toggle;
}

} // namespace

// Says what is shown now and then what a click would do, so the text depends on the state and
// showState() sets it anew on each change. The other two help texts are fixed and set once in the
// constructor.
QString FilterBar::duplicatesHelp(bool hidden)
{
    return hidden ? QStringLiteral("Duplicates are hidden: each burst or near-duplicate group is collapsed to its best "
                                   "frame. Click to show every frame.")
                  : QStringLiteral("All frames are shown, including duplicates. Click to hide the redundant ones and "
                                   "keep the best of each group.");
}

QString FilterBar::editedHelp()
{
    return QStringLiteral("Show only photos whose preview currently has its Lightroom develop edits applied (the "
                          "inspector's 'Show edited preview' switch).");
}

QString FilterBar::matchHelp()
{
    return QStringLiteral("How the filters above combine. Match all: a photo must pass every filter you've set "
                          "(narrows the view). Match any: a photo shows if it matches at least one (widens it). "
                          "Filters you haven't set are ignored.");
}

// Creates the controls, lays them out in reading order, wires them to the content view and ends
// with a first showState(). Both store and content are used here at once, so neither may be null.
FilterBar::FilterBar(LibraryStore *store, ContentView *content, QWidget *parent)
    : QWidget(parent), m_content(content), m_sortMenu(new SortMenu(store, this)), m_show(new QComboBox(this)),
      m_aiStars(new RatingStarRow(
          QStringLiteral("sparkles"), QStringLiteral("AI"), aiPurple,
          QStringLiteral("Filter by the app's rating (the ★ shown on each photo) — tap a star for that and up; tap it "
                         "again to clear"),
          this)),
      m_userStars(new RatingStarRow(
          QStringLiteral("person.fill"), QStringLiteral("You"), SystemColor::yellow(),
          QStringLiteral("Filter by your own rating — tap a star for that and up; tap it again to clear"), this)),
      m_search(new SearchField(content, this)), m_people(new PeopleFilterButton(store, this)),
      m_places(new LocationFilterButton(store, this)), m_duplicates(makeToggle(this)), m_edited(makeToggle(this)),
      m_match(new QComboBox(this))
{
    setObjectName(QStringLiteral("filterBar"));
    // Their lists pop up and close again; the keys stay with the photos.
    ClickFocus::leaveOnClick(m_show);
    ClickFocus::leaveOnClick(m_match);
    auto *flow = new FlowLayout(this, 10, 8);

    // The order of the addWidget calls from here on is the order of the controls in the bar.
    flow->addWidget(m_sortMenu);

    // "Show" and its picker stay together.
    auto *showGroup = new QWidget(this);
    // The group is a single item to the flow layout, so the label can't be parted from its picker.
    // Its margins are zero because the flow layout already spaces the items.
    auto *showRow = new QHBoxLayout(showGroup);
    showRow->setContentsMargins(0, 0, 0, 0);
    showRow->setSpacing(6);
    auto *showLabel = new QLabel(QStringLiteral("Show"), showGroup);
    showRow->addWidget(showLabel);
    // This list sets the order in the picker. Each item carries its enum value as data, and both
    // the handler and showState() go by that data, so entries can be reordered without touching
    // either.
    for (const auto filter : {ContentView::Filter::survivors, ContentView::Filter::all, ContentView::Filter::kept,
                              ContentView::Filter::rejects, ContentView::Filter::aiRejects})
        m_show->addItem(ContentView::rawValue(filter), int(filter));
    m_show->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_show->setObjectName(QStringLiteral("showPicker"));
    // The picker was created as a child of the bar and moves into the group here.
    m_show->setParent(showGroup);
    showRow->addWidget(m_show);
    flow->addWidget(showGroup);

    m_aiStars->setObjectName(QStringLiteral("aiStars"));
    flow->addWidget(m_aiStars);
    m_userStars->setObjectName(QStringLiteral("userStars"));
    flow->addWidget(m_userStars);
    flow->addWidget(m_search);
    flow->addWidget(m_people);
    flow->addWidget(m_places);

    // No icon or help text is set here: both depend on the state and come from showState().
    m_duplicates->setObjectName(QStringLiteral("duplicatesToggle"));
    flow->addWidget(m_duplicates);
    m_edited->setObjectName(QStringLiteral("editedToggle"));
    m_edited->setToolTip(editedHelp());
    // The face of this toggle is the same in both states; only its checked look changes.
    m_edited->setText(QStringLiteral("LR"));
    m_edited->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_edited->setFont(TextStyle::font(TextStyle::Font::callout, true));
    flow->addWidget(m_edited);

    m_match->setObjectName(QStringLiteral("matchPicker"));
    for (const auto match : {ContentView::FilterMatch::all, ContentView::FilterMatch::any})
        m_match->addItem(ContentView::rawValue(match), int(match));
    m_match->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_match->setToolTip(matchHelp());
    flow->addWidget(m_match);

    // QComboBox::activated fires only when the user picks an item, not on setCurrentIndex(), so
    // showState() can set the pickers without writing back to the content view. With
    // currentIndexChanged the two would call each other. The senders are children of the bar, so
    // the captured pointer can't outlive it.
    connect(m_show, &QComboBox::activated, content, [this](int index) {
        m_content->setFilter(ContentView::Filter(m_show->itemData(index).toInt()));
    });
    connect(m_match, &QComboBox::activated, content, [this](int index) {
        m_content->setMatchMode(ContentView::FilterMatch(m_match->itemData(index).toInt()));
    });
    connect(m_aiStars, &RatingStarRow::thresholdPicked, content, &ContentView::setMinAIRating);
    connect(m_userStars, &RatingStarRow::thresholdPicked, content, &ContentView::setMinUserStars);
    // The new value is the opposite of the content view's flag, not the button's checked state,
    // which Qt has already flipped by the time clicked is emitted. showState() then sets the
    // button from the flag. Its setChecked() doesn't emit clicked, so nothing loops.
    connect(m_duplicates, &QToolButton::clicked, content, [this] { m_content->setHideDuplicates(!m_content->hideDuplicates()); });
    connect(m_edited, &QToolButton::clicked, content, [this] { m_content->setOnlyEdited(!m_content->onlyEdited()); });

    // A new filter needs its change signal in this list, or the bar won't follow changes made
    // elsewhere. The list compiles only while all its signals have the same signature.
    for (const auto signal : {&ContentView::filterChanged, &ContentView::matchModeChanged, &ContentView::minAIRatingChanged,
                              &ContentView::minUserStarsChanged, &ContentView::hideDuplicatesChanged,
                              &ContentView::onlyEditedChanged})
        connect(content, signal, this, &FilterBar::showState);
    // Must come after the pickers are filled: findData() on an empty picker gives -1, which would
    // leave it with no current item.
    showState();
}

// Reads the whole filter state on any change rather than just the part that changed, so the
// controls can't disagree with each other. It only reads the content view and may be called at any
// time after construction.
void FilterBar::showState()
{
    // Looks the row up by enum value, since the order in the picker need not follow the enum's
    // numbers.
    m_show->setCurrentIndex(m_show->findData(int(m_content->filter())));
    m_match->setCurrentIndex(m_match->findData(int(m_content->matchMode())));
    m_aiStars->setThreshold(m_content->minAIRating());
    m_userStars->setThreshold(m_content->minUserStars());

    const bool hidden = m_content->hideDuplicates();
    // The text colour of the current palette, made fainter, so the idle icon suits light and dark
    // looks alike.
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.55f);
    m_duplicates->setChecked(hidden);
    // The colour is part of the rendered pixmap, so each state needs its own: orange with a minus
    // badge while duplicates are hidden, the faint plain stack while all frames are shown.
    m_duplicates->setIcon(QIcon(SystemSymbol::pixmap(
        hidden ? QStringLiteral("rectangle.stack.badge.minus") : QStringLiteral("rectangle.stack"), 15,
        hidden ? SystemColor::orange() : secondary, devicePixelRatioF())));
    m_duplicates->setToolTip(duplicatesHelp(hidden));
    m_edited->setChecked(m_content->onlyEdited());
}

#include "moc_FilterBar.cpp"
