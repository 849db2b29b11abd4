// Search: running the store's search from the field's text, and leaving search mode.
#include "app/ContentView.h"

#include "store/LibraryStore.h"

QCoro::Task<> ContentView::runSearch()
{
    const QPointer<ContentView> self(this);
    const QPointer<LibraryStore> store(m_store);
    const QString text = m_searchText;
    co_await store->search(text);
    if (!self)
        co_return;
    // The field as it is now: Return on blanks leaves search mode.
    setSearching(!LibraryStore::trimmedOfBlanks(m_searchText).isEmpty());
    setCursor(0);
}

void ContentView::endSearch()
{
    setSearchText(QString());
    setSearching(false);
    emptySearch();
}

QCoro::Task<> ContentView::emptySearch()
{
    const QPointer<LibraryStore> store(m_store);
    co_await store->search(QString());
}

QString ContentView::searchHeaderText() const
{
    const qsizetype count = m_store->searchResults().size();
    return QString::number(count) + QStringLiteral(" result") + (count == 1 ? QString() : QStringLiteral("s"))
           + QStringLiteral(" for \u201C") + m_searchText + QStringLiteral("\u201D");
}
