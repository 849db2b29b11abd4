// Renaming the open library and saving a copy of it elsewhere.
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"
#include "engine/models/EngineSettings.h"

QCoro::Task<> LibraryStore::renameLibrary(QString name)
{
    if (!m_currentLibrary)
        co_return;
    const QUrl library = *m_currentLibrary;
    setLibraryName(name, library);
    const LibraryTicket ticket = libraryTicket();

    // The engine's document is changed only as the engine has it now: a copy from an earlier read,
    // or a made-up one, would put old or default values over settings changed since.
    EngineSettings settings;
    try {
        const EngineClient engine = client();
        settings = co_await engine.settings();
    } catch (...) {
        co_return; // the engine keeps its name; the local one stands until the next connect
    }
    if (ticket.superseded() || m_currentLibrary != library)
        co_return; // another library was opened meanwhile: its engine is not this one's

    settings.name = trimmedOfBlanks(name);
    try {
        const EngineClient engine = client();
        const EngineSettings saved = co_await engine.saveSettings(settings);
        if (!ticket.superseded())
            setEngineSettings(saved);
    } catch (...) {
        // ignored: the next connect brings the engine's name back
    }
}

QCoro::Task<bool> LibraryStore::saveLibraryAs(QUrl destination)
{
    if (!m_currentLibrary)
        co_return false;
    setStatus(Status::connecting());
    const LibraryTicket ticket = libraryTicket();
    std::optional<QString> failure;
    try {
        const EngineClient engine = client();
        const QString path = libraryPath(destination);
        co_await engine.saveLibraryAs(path);
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (ticket.superseded())
        co_return false; // another library was opened meanwhile; that opening reports for itself
    if (failure) {
        report(MessageBoard::Action::saveLibraryAs, QStringLiteral("Couldn't save the library here: ") + *failure);
        co_await connect(); // the library that was open stays open
        co_return false;
    }
    reportSuccess(MessageBoard::Action::saveLibraryAs);
    co_await openLibrary(destination);
    co_return true;
}
