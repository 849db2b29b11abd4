#include "views/settings/EngineSettingsEditor.h"

#include "engine/EngineClient.h"
#include "store/LibraryStore.h"

EngineSettingsEditor::Part EngineSettingsEditor::checksPart()
{
    return {[](EngineSettings &document, const EngineSettings &tab) {
                // The eight switches; keys of a newer engine inside "checks" stay as the engine has them.
                const QJsonObject unknown = document.checks.unknownKeys;
                document.checks = tab.checks;
                document.checks.unknownKeys = unknown;
            },
            true};
}

EngineSettingsEditor::Part EngineSettingsEditor::externalAIPart()
{
    return {[](EngineSettings &document, const EngineSettings &tab) {
                document.externalAi.enabled = tab.externalAi.enabled;
                document.externalAi.provider = tab.externalAi.provider;
                document.externalAi.model = tab.externalAi.model;
            },
            false};
}

EngineSettingsEditor::Part EngineSettingsEditor::backupPart()
{
    return {[](EngineSettings &document, const EngineSettings &tab) {
                document.backupEnabled = tab.backupEnabled;
                document.backupDir = tab.backupDir;
                document.backupIntervalMinutes = tab.backupIntervalMinutes;
                document.backupKeep = tab.backupKeep;
            },
            true};
}

EngineSettingsEditor::EngineSettingsEditor(LibraryStore *store, Part part, QObject *parent)
    : QObject(parent), m_store(store), m_part(std::move(part))
{
}

void EngineSettingsEditor::edit(const std::function<void(EngineSettings &)> &change)
{
    EngineSettings changed = m_settings;
    change(changed);
    if (changed == m_settings)
        return;
    m_settings = std::move(changed);
    emit settingsChanged();
}

QCoro::Task<> EngineSettingsEditor::load()
{
    const QPointer<EngineSettingsEditor> self(this);
    const QPointer<LibraryStore> store(m_store);
    if (!store)
        co_return;
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    std::optional<EngineSettings> document;
    try {
        const EngineClient engine(store->engineBaseURL());
        document = co_await engine.settings();
    } catch (...) {
        // silent: the tab keeps what it shows
    }
    if (!self)
        co_return;
    if (ticket.superseded())
        document.reset(); // the library left's settings are not shown for the one open now
    if (document) {
        m_settings = std::move(*document);
        m_fromEngine = true;
        emit settingsChanged();
    }
    if (!m_loaded) {
        m_loaded = true;
        emit stateChanged();
    }
}

std::optional<EngineSettings> EngineSettingsEditor::documentToSend(const std::optional<EngineSettings> &fresh) const
{
    if (fresh) {
        EngineSettings document = *fresh;
        if (m_part.shownInTab || m_fromEngine)
            m_part.take(document, m_settings);
        return document;
    }
    // Without a fresh copy the tab's whole copy goes out, but only one that came from the engine:
    // the placeholder's other fields would replace the engine's own.
    if (m_fromEngine)
        return m_settings;
    return std::nullopt;
}

QCoro::Task<> EngineSettingsEditor::apply()
{
    if (m_saving)
        co_return;
    const QPointer<EngineSettingsEditor> self(this);
    const QPointer<LibraryStore> store(m_store);
    if (!store)
        co_return;
    m_saving = true;
    emit stateChanged();
    // The document read is the library's open now; written into another one's engine, it would
    // put the first library's settings (its name too) over the second's.
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    const auto endQuietly = [&] {
        m_saving = false;
        emit stateChanged();
    };

    std::optional<EngineSettings> fresh;
    try {
        const EngineClient engine(store->engineBaseURL());
        fresh = co_await engine.settings();
    } catch (...) {
        // silent: the tab's own copy may go out instead
    }
    if (!self)
        co_return;
    if (ticket.superseded()) {
        endQuietly();
        co_return;
    }
    const std::optional<EngineSettings> document = documentToSend(fresh);
    if (!document) {
        finishApply(failedText);
        co_return;
    }

    std::optional<EngineSettings> saved;
    try {
        const EngineClient engine(store->engineBaseURL());
        const EngineSettings sent = *document;
        saved = co_await engine.saveSettings(sent);
    } catch (...) {
        // every failure reads the same: the error's own text is not shown
    }
    if (!self)
        co_return;
    if (ticket.superseded()) {
        endQuietly();
        co_return;
    }
    if (saved)
        store->engineSettingsSaved(*saved);
    finishApply(saved ? appliedText : failedText);
}

void EngineSettingsEditor::finishApply(const QString &status)
{
    m_status = status;
    m_saving = false;
    emit stateChanged();
}

#include "moc_EngineSettingsEditor.cpp"
