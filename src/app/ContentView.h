#pragma once

#include "app/LibraryConnection.h"
#include "engine/models/Person.h"
#include "engine/models/PhotoCollection.h"
#include "engine/models/SmartCollection.h"
#include "store/LoadedList.h"
#include "store/PhotoRowList.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class Presentations;
class LibraryStore;
class PhotoFilter;
class QMessageBox;
class QToolBar;
class QVBoxLayout;
class TextPromptDialog;
struct PhotoFilterSettings;

// The content of a main window: what it remembers beyond the store, and its root, which follows the
// store's connection status (onboarding or welcome, connecting, disconnected, or the library).
class ContentView : public QWidget {
    Q_OBJECT
public:
    enum class Layout { cull, grid, groups, faces };
    enum class Filter { survivors, all, kept, rejects, aiRejects };
    enum class FilterMatch { all, any };

    // The titles shown for each case; fromRaw accepts exactly these texts.
    static QString rawValue(Layout value);
    static QString rawValue(Filter value);
    static QString rawValue(FilterMatch value);
    static std::optional<Layout> layoutFromRaw(const QString &raw);
    static std::optional<Filter> filterFromRaw(const QString &raw);
    static std::optional<FilterMatch> filterMatchFromRaw(const QString &raw);
    // The case names, as saved per scope and used as photo-status ids.
    static QString caseName(Filter value);
    static QString caseName(FilterMatch value);

    ContentView(LibraryStore *store, LibraryConnection connection, QWidget *parent = nullptr);
    ~ContentView() override;

    LibraryStore *store() const { return m_store; }
    // The toolbar the main window shows above this content; it holds items only while connected.
    QToolBar *toolbar() const { return m_toolbar; }
    // The widget the root switch shows now.
    QWidget *rootContent() const { return m_root; }
    // The sheets and alerts over this window.
    Presentations *presentations() const { return m_presentations; }

    // ---- View state ----
    Layout layout() const { return m_layout; }
    void setLayout(Layout value);
    Filter filter() const { return m_filter; }
    void setFilter(Filter value);
    double minAIRating() const { return m_minAIRating; }
    void setMinAIRating(double value);
    double minUserStars() const { return m_minUserStars; }
    void setMinUserStars(double value);
    FilterMatch matchMode() const { return m_matchMode; }
    void setMatchMode(FilterMatch value);
    // The focused position in the visible list. It follows its photo when the list changes under it
    // (FocusedPhoto); the user's own changes of what is shown put it where they say.
    int cursor() const
    {
        visibleImages();
        return m_cursor;
    }
    void setCursor(int value);
    const QSet<qint64> &selection() const { return m_selection; }
    void setSelection(const QSet<qint64> &value);
    std::optional<int> selectionAnchor() const { return m_selectionAnchor; }
    void setSelectionAnchor(std::optional<int> value);
    bool confirmDelete() const { return m_confirmDelete; }
    void setConfirmDelete(bool value);
    bool showInspector() const { return m_showInspector; }
    void setShowInspector(bool value);
    bool showBugReport() const { return m_showBugReport; }
    void setShowBugReport(bool value);
    bool bugReportIsCrash() const { return m_bugReportIsCrash; }
    void setBugReportIsCrash(bool value);
    bool showCrashPrompt() const { return m_showCrashPrompt; }
    void setShowCrashPrompt(bool value);
    bool showJobs() const { return m_showJobs; }
    void setShowJobs(bool value);
    bool showEngineControls() const { return m_showEngineControls; }
    void setShowEngineControls(bool value);
    bool showLoupe() const { return m_showLoupe; }
    void setShowLoupe(bool value);
    const std::optional<QString> &openGroupID() const { return m_openGroupID; }
    void setOpenGroupID(const std::optional<QString> &value);
    std::optional<qint64> openPersonID() const { return m_openPersonID; }
    void setOpenPersonID(std::optional<qint64> value);
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &value);
    bool searching() const { return m_searching; }
    void setSearching(bool value);
    const std::optional<QString> &banner() const { return m_banner; }
    // A text puts up a new notice, newer than every message so far (even the same words again);
    // none takes the notice down.
    void setBanner(const std::optional<QString> &value);
    // When the notice went up, on the store's message clock; kept after it is taken down.
    quint64 bannerStamp() const { return m_bannerStamp; }
    bool hideDuplicates() const { return m_hideDuplicates; }
    void setHideDuplicates(bool value);
    bool onlyEdited() const { return m_onlyEdited; }
    void setOnlyEdited(bool value);
    double tileSize() const { return m_tileSize; }
    void setTileSize(double value);
    const std::optional<QString> &lastReviewedGroupID() const { return m_lastReviewedGroupID; }
    void setLastReviewedGroupID(const std::optional<QString> &value);
    bool savingSmart() const { return m_savingSmart; }
    void setSavingSmart(bool value);
    const QString &smartNameDraft() const { return m_smartNameDraft; }
    void setSmartNameDraft(const QString &value);
    bool loadingFilters() const { return m_loadingFilters; }
    void setLoadingFilters(bool value);

    // ---- Per-scope view settings (ContentViewScopeSettings.cpp) ----
    // The selected collection's id as decimal text, or "all" when none is selected.
    QString filterScope() const;
    // "tileSize." + the layout's title + "." + the scope word.
    QString tileSizeKey(Layout layout) const;
    void loadTileSize();
    void saveTileSize();
    // Nothing while a smart collection is active: its settings stay the window's.
    void loadFilters();
    void saveFilters();
    // A stored Show value: "toDelete" is rejects, a case name that case, anything else all.
    static Filter filterFromStoredValue(const QString &stored);
    static constexpr double defaultTileSize = 170;
    static constexpr double defaultGroupsTileSize = 240;

    // ---- Visible photos (ContentViewVisible.cpp) ----
    // The list the window shows now, feeding every browsing view and the counts. Cached: any
    // change of an input marks it stale and the next read computes it anew, so a change handler
    // sees the new list at once. visibleImagesChanged follows once per event-loop turn.
    const PhotoRowList &visibleImages() const;
    // The window's filters and the store's people, places and sticky-edit sets.
    PhotoFilterSettings filterSettings(Filter filter) const;
    // The cursor kept within the visible list (0 for an empty list).
    int clampedCursor() const;
    void setClampedCursor(int value) { setCursor(value); }
    // The inspector's ways of opening a photo, a burst or duplicate group, or a person.
    void openPhoto(const ImageItem &photo);
    void openGroup(const QString &groupID);
    void openPerson(qint64 personID);
    // Leaves search mode: the text emptied, the results cleared.
    void endSearch();
    // Turns the smart collection into the window's filters and search.
    void applySmartCollection(const SmartCollection &smart);
    // Opens the "Save as Smart Collection" prompt with an empty name.
    void beginSavingSmartCollection();
    // The photo at the cursor, none when the cursor is outside the visible list.
    std::optional<ImageItem> focusedItem() const;
    // False only on the people grid.
    bool showsPhotoList() const;
    // What the inspector acts on: the visible selected photos in list order, else the focused one.
    QList<ImageItem> inspectorSelection() const;
    // Empties the selection and forgets its anchor.
    void clearSelection();
    // Paging: within 30 photos of the end, asks the store for the next page.
    static constexpr int pagingMargin = 30;
    // From this many loaded photos, new groups are built off the UI thread while the groups shown
    // so far stay.
    static constexpr qsizetype groupsOffThreadFrom = 20000;

    // ---- Main content pages (ContentViewPages.cpp) ----
    // The selected collection when it is locked and not unlocked: its photos wait behind the lock
    // screen. None without a selected collection or when it is unknown.
    std::optional<PhotoCollection> lockedCollection() const;
    // The lock screen is what the detail area shows (the duplicate review goes over it): no photo
    // is shown, counted or described meanwhile.
    bool showsLockPrompt() const;
    void setLoupe(bool shown) { setShowLoupe(shown); }
    // Opens the group (a cluster id) with the cursor on its first photo.
    void selectGroup(const QString &groupID);
    // Back from an opened group to the list, which then comes back scrolled to that group.
    void backToGroups();
    // Opens the person's page and loads their photos.
    void showPerson(const Person &person);
    void closePerson();
    // Focuses the bookmarked photo among the filtered loaded photos, widening the Show filter to
    // All when it hides the photo.
    void jumpToBookmark();

    // ---- Search (ContentViewSearch.cpp) ----
    // Runs the store's search with the field's text, then enters or leaves search mode.
    QCoro::Task<> runSearch();
    // "2 results for “red car”".
    QString searchHeaderText() const;

    // ---- Save as smart collection (ContentViewSmart.cpp) ----
    // The "Save" of the prompt: sends the name, Show filter, thresholds and search text, then
    // reloads the smart collections.
    QCoro::Task<> saveSmartCollection();
    TextPromptDialog *smartCollectionPrompt() const;

    // ---- Settings, shared by every window and launch ----
    double dupTileSize() const;
    void setDupTileSize(double value);
    bool onboarded() const;
    void setOnboarded(bool value);
    bool featureTourSeen() const;
    void setFeatureTourSeen(bool value);
    bool keepEngineOnQuit() const;
    void setKeepEngineOnQuit(bool value);
    QString whatsNewLastSeenBuild() const;
    void setWhatsNewLastSeenBuild(const QString &value);
    bool whatsNewSuppressed() const;
    void setWhatsNewSuppressed(bool value);
    QString updateNotifiedBuild() const;
    void setUpdateNotifiedBuild(const QString &value);

signals:
    // The content was shown for the first time.
    void appeared();
    // The launch connect and the crash check are done.
    void launchFinished();
    // A post-connect run (update check and release note) is done.
    void postConnectFinished();

    void layoutChanged();
    void filterChanged();
    void minAIRatingChanged();
    void minUserStarsChanged();
    void matchModeChanged();
    void cursorChanged();
    void selectionChanged();
    void selectionAnchorChanged();
    void confirmDeleteChanged();
    void showInspectorChanged();
    void showBugReportChanged();
    void bugReportIsCrashChanged();
    void showCrashPromptChanged();
    void showJobsChanged();
    void showEngineControlsChanged();
    void showLoupeChanged();
    void openGroupIDChanged();
    void openPersonIDChanged();
    void searchTextChanged();
    void searchingChanged();
    void bannerChanged();
    void hideDuplicatesChanged();
    void onlyEditedChanged();
    void tileSizeChanged();
    void lastReviewedGroupIDChanged();
    void savingSmartChanged();
    void smartNameDraftChanged();
    void loadingFiltersChanged();
    void dupTileSizeChanged();
    void onboardedChanged();
    void featureTourSeenChanged();
    void keepEngineOnQuitChanged();
    void whatsNewLastSeenBuildChanged();
    void whatsNewSuppressedChanged();
    void updateNotifiedBuildChanged();
    // The visible list changed; sent once per event-loop turn however many inputs changed.
    void visibleImagesChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    template <class T>
    void assign(T &member, const T &value, void (ContentView::*changed)())
    {
        if (member == value)
            return;
        member = value;
        emit(this->*changed)();
    }
    QVariant setting(const QString &key, const QVariant &initial) const;
    void settingDidChange(const QString &key);

    void showRoot();
    QWidget *makeRoot();
    QWidget *makeSplitView();
    void updateTitle();
    void statusDidChange();
    QCoro::Task<> launch();
    QCoro::Task<> postConnect();
    void releaseNoteCheck();
    void presentSmartCollectionPrompt();

    // Visible photos: inputs, change handlers, paging.
    void observeVisibleInputs();
    void markVisibleStale();
    // Tells the views once per turn, however many inputs changed.
    void noticeVisibleChange();
    // Brings the filtered list up to date with the rows the store replaced or appended.
    void followImageEdits() const;
    // Puts the cursor on the focused photo in the visible list just made (FocusedPhoto).
    void followFocus() const;
    void watchChanges();
    void pageIfNeeded();
    void filterSignatureDidChange();
    void layoutDidChange();
    void selectedCollectionDidChange();
    QCoro::Task<> loadEveryPage();
    QCoro::Task<> searchAfterLoadingEveryPage(QString text);
    QCoro::Task<> emptySearch();
    QCoro::Task<> loadPersonPhotos(qint64 personID);
    QCoro::Task<> createSmartCollection(QString name, QString search);
    QCoro::Task<> prepareGroups() const;

    LibraryStore *m_store;
    LibraryConnection m_connection;
    QVBoxLayout *m_rootLayout;
    QPointer<QWidget> m_root;
    QToolBar *m_toolbar;
    Presentations *m_presentations = nullptr; // the window's sheets and alerts
    bool m_launched = false;

    Layout m_layout = Layout::cull;
    Filter m_filter = Filter::survivors;
    double m_minAIRating = 0;
    double m_minUserStars = 0;
    FilterMatch m_matchMode = FilterMatch::all;
    mutable int m_cursor = 0;
    // The photo at the cursor, the visible list it was in (none: the cursor is outside it), and the
    // scope of the store's list then: in another scope's list nothing is followed.
    mutable std::optional<qint64> m_focusedID;
    mutable PhotoRowList m_focusList;
    mutable std::optional<LoadedList::Key> m_focusScope;
    mutable bool m_cursorNoticePending = false;
    QSet<qint64> m_selection;
    std::optional<int> m_selectionAnchor;
    bool m_confirmDelete = false;
    bool m_showInspector = true;
    bool m_showBugReport = false;
    bool m_bugReportIsCrash = false;
    bool m_showCrashPrompt = false;
    bool m_showJobs = false;
    bool m_showEngineControls = false;
    bool m_showLoupe = false;
    std::optional<QString> m_openGroupID;
    std::optional<qint64> m_openPersonID;
    QString m_searchText;
    bool m_searching = false;
    std::optional<QString> m_banner;
    quint64 m_bannerStamp = 0;
    bool m_hideDuplicates = false;
    bool m_onlyEdited = false;
    double m_tileSize = 170;
    std::optional<QString> m_lastReviewedGroupID;
    bool m_savingSmart = false;
    QString m_smartNameDraft;
    bool m_loadingFilters = false;

    mutable PhotoRowList m_visible;
    mutable bool m_visibleStale = true;
    // The filter of the visible list while it is the store's photos filtered; none otherwise.
    mutable std::unique_ptr<PhotoFilter> m_visibleFilter;
    // The rows of the store's list replaced, and the first row appended, since the list was made.
    mutable QList<qsizetype> m_replacedImageRows;
    mutable qsizetype m_imagesAppendedFrom = -1;
    bool m_imagesEditAnnounced = false;
    mutable bool m_visibleIsGroups = false;    // the groups of the store's photos
    mutable qint64 m_groupsPreparedFor = -1;   // the list whose groups are being built off the UI thread
    bool m_visibleNoticePending = false;
    QPointer<TextPromptDialog> m_smartPrompt;
};
