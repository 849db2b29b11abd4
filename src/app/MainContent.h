#pragma once

#include "store/PhotoRowList.h"
#include "app/ContentView.h"
#include "engine/models/Person.h"
#include "store/PhotoGroup.h"

#include <QMetaType>
#include <QPointer>
#include <QStackedWidget>

class GroupDetail;
class LoupeView;
class OverviewView;
class PersonDetail;
class ReviewerView;
class SearchResultsView;

// The middle of the detail column: exactly one view, chosen in this order of precedence: the
// duplicate review, the lock screen of a locked collection, the loupe, the search results, then
// for the layouts of the photo list its failure, or "Loading…" while its first page is on its way
// and nothing is shown, then the opened group, the groups list, the opened person, the people
// grid, the grid, the reviewer.
//
// The grid, the reviewer and the search results live as long as the column; every other page is
// built when it comes to the front and goes when another takes its place, so a page is new only
// when the chosen view, group or person changes. The page under the loupe is kept while the loupe
// is open. A new visible list reaches the page in front in place, so a grid keeps its scroll
// position and selection.
class MainContent : public QStackedWidget {
    Q_OBJECT
public:
    enum class Page {
        duplicateReview,
        lockPrompt,
        loupe,
        search,
        openedGroup,
        groupsList,
        openedPerson,
        peopleGrid,
        grid,
        reviewer,
        listFailure, // "Couldn't load the photos." with the reason and "Try Again"
        listLoading, // "Loading…"
    };

    // What the choice depends on.
    struct Situation {
        bool duplicatesActive = false;
        bool locked = false; // the selected collection waits behind its lock
        bool showLoupe = false;
        bool searching = false;
        ContentView::Layout layout = ContentView::Layout::cull;
        bool openGroupFound = false;  // openGroupID is set and names a current group
        bool openPersonFound = false; // openPersonID is set and names a known person
        bool listFailed = false;      // the first page of the photo list failed
        bool listLoading = false;     // its first page is on its way and no photo is shown
    };
    static Page choose(const Situation &situation);

    MainContent(LibraryStore *store, ContentView *content, QWidget *parent = nullptr);

    Page page() const { return m_key.page; }
    OverviewView *grid() const { return m_grid; }
    ReviewerView *reviewer() const { return m_reviewer; }
    SearchResultsView *searchResults() const { return m_results; }
    // The loupe while it is in front, else null.
    LoupeView *loupe() const;
    // The page in front as T, or null.
    template <class T>
    T *pageAs() const
    {
        return qobject_cast<T *>(currentWidget());
    }

    // Chooses the page again; called on every change of what the choice reads.
    void refresh();

signals:
    // Another page came to the front.
    void pageChanged();

private:
    struct Key {
        Page page = Page::reviewer;
        QString groupID;
        qint64 personID = 0;
        qint64 collectionID = 0;
        friend bool operator==(const Key &, const Key &) = default;
    };
    // The key of what should be in front now, with the group, person or collection it names.
    Key wantedKey(std::optional<PhotoGroup> &group, std::optional<Person> &person,
                  std::optional<PhotoCollection> &collection) const;
    QWidget *build(Page page, const std::optional<PhotoGroup> &group, const std::optional<Person> &person,
                   const std::optional<PhotoCollection> &collection);
    void feed(const Key &key, QWidget *page, const PhotoRowList &items);
    void itemsDidChange();
    void discard(QWidget *page);
    QWidget *buildListFailure();

    LibraryStore *m_store;
    ContentView *m_content;
    OverviewView *m_grid;
    ReviewerView *m_reviewer;
    SearchResultsView *m_results;
    Key m_key;
    bool m_started = false;
    QPointer<QWidget> m_built; // the page built for m_key; null for the lasting pages
    Key m_underKey;            // the page kept under the loupe
    QPointer<QWidget> m_under;
};

Q_DECLARE_METATYPE(MainContent::Situation)
