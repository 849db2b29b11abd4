/*
 * Adapts a store's coroutines to the plain functions of LibraryConnection. Each function holds a
 * guarded pointer and starts a small coroutine that does nothing if the store has gone by then.
 */
#include "app/LibraryConnection.h"

#include "store/LibraryStore.h"

#include <QPointer>

namespace {

// The store lives for the whole process; the guard only keeps a late call harmless in tests.
QCoro::Task<> bootstrapStore(QPointer<LibraryStore> store)
{
    if (store)
        co_await store->bootstrap();
}

QCoro::Task<> openStoreLibrary(QPointer<LibraryStore> store, QUrl library)
{
    if (store)
        co_await store->openLibrary(std::move(library));
}

QCoro::Task<> retryStore(QPointer<LibraryStore> store)
{
    if (store)
        co_await store->retryConnection();
}

QCoro::Task<bool> saveStoreLibraryAs(QPointer<LibraryStore> store, QUrl destination)
{
    // Without a store nothing was saved, so the answer is false.
    if (!store)
        co_return false;
    co_return co_await store->saveLibraryAs(std::move(destination));
}

QCoro::Task<> renameStoreLibrary(QPointer<LibraryStore> store, QString name)
{
    if (store)
        co_await store->renameLibrary(std::move(name));
}

} // namespace

LibraryConnection LibraryConnection::forStore(LibraryStore *store)
{
    const QPointer<LibraryStore> guarded(store);
    // These lambdas are not coroutines themselves: they pass the pointer and arguments by value
    // into one, whose frame keeps them even if the std::function is destroyed meanwhile.
    return {
        [guarded] { return bootstrapStore(guarded); },
        [guarded](QUrl library) { return openStoreLibrary(guarded, std::move(library)); },
        [guarded] { return retryStore(guarded); },
        [guarded](QUrl destination) { return saveStoreLibraryAs(guarded, std::move(destination)); },
        [guarded](QString name) { return renameStoreLibrary(guarded, std::move(name)); },
    };
}

// Taken by value so that the function and its captures live until the awaited task ends. An empty
// function is simply skipped.
QCoro::Task<> runDetached(std::function<QCoro::Task<>()> operation)
{
    try {
        if (operation)
            co_await operation();
    } catch (...) {
    }
}
