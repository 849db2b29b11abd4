#include "app/LibraryConnection.h"

#include "store/LibraryStore.h"

#include <QPointer>

namespace {

// The store does not run the engine connect sequence yet: these stand in for it, doing the parts
// the store already has (recent libraries, names) and saying plainly that nothing is connected.
const QString notConnectedMessage = QStringLiteral("This build can't connect to the engine yet.");

QCoro::Task<> bootstrapStore(QPointer<LibraryStore> store)
{
    if (store)
        store->setStatus(LibraryStore::Status::noLibrary());
    co_return;
}

QCoro::Task<> openStoreLibrary(QPointer<LibraryStore> store, QUrl library)
{
    if (!store)
        co_return;
    store->setStatus(LibraryStore::Status::connecting());
    store->setCurrentLibrary(library);
    store->rememberOpenedLibrary(library);
    store->setStatus(LibraryStore::Status::failed(notConnectedMessage));
}

QCoro::Task<> retryStore(QPointer<LibraryStore> store)
{
    if (!store)
        co_return;
    if (const auto library = store->currentLibrary())
        co_await openStoreLibrary(store, *library);
    else
        co_await bootstrapStore(store);
}

QCoro::Task<bool> saveStoreLibraryAs(QPointer<LibraryStore> store, QUrl)
{
    if (store && store->currentLibrary())
        store->setLastMessage(QStringLiteral("Couldn't save the library here: ") + notConnectedMessage);
    co_return false;
}

QCoro::Task<> renameStoreLibrary(QPointer<LibraryStore> store, QString name)
{
    if (store && store->currentLibrary())
        store->setLibraryName(name, *store->currentLibrary());
    co_return;
}

} // namespace

LibraryConnection LibraryConnection::forStore(LibraryStore *store)
{
    const QPointer<LibraryStore> guarded(store);
    return {
        [guarded] { return bootstrapStore(guarded); },
        [guarded](QUrl library) { return openStoreLibrary(guarded, std::move(library)); },
        [guarded] { return retryStore(guarded); },
        [guarded](QUrl destination) { return saveStoreLibraryAs(guarded, std::move(destination)); },
        [guarded](QString name) { return renameStoreLibrary(guarded, std::move(name)); },
    };
}

QCoro::Task<> runDetached(std::function<QCoro::Task<>()> operation)
{
    try {
        if (operation)
            co_await operation();
    } catch (...) {
    }
}
