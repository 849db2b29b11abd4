#pragma once

#include "engine/models/EngineSettings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoroTask>

#include <functional>
#include <optional>

class LibraryStore;

// A settings tab's own copy of the engine's settings document: loaded when the tab is shown,
// edited by the tab, and written back by Apply with only the tab's part changed. Apply reads the
// engine's document again just before writing, so what another tab or the engine changed since this
// tab loaded (keys this program does not know included) goes back as the engine has it.
class EngineSettingsEditor : public QObject {
    Q_OBJECT
public:
    // The part of the document a tab edits.
    struct Part {
        // Puts the tab's value of the part into the document to send.
        std::function<void(EngineSettings &document, const EngineSettings &tabCopy)> take;
        // Whether the tab shows the part. A part it does not show is sent only once the tab's copy
        // came from the engine: a made-up value the user never saw must not replace the engine's.
        bool shownInTab = true;
    };
    static Part checksPart();     // the eight culling checks
    static Part externalAIPart(); // the external AI's switch, provider and model (not shown)
    static Part backupPart();     // the backup switch, folder, interval and count

    EngineSettingsEditor(LibraryStore *store, Part part, QObject *parent = nullptr);

    // The copy the tab shows; the placeholder document until a load succeeds.
    const EngineSettings &settings() const { return m_settings; }
    // Changes the copy only; nothing reaches the engine before apply().
    void edit(const std::function<void(EngineSettings &)> &change);
    // The first load has ended, successfully or not.
    bool loaded() const { return m_loaded; }
    // The copy holds a document the engine sent.
    bool fromEngine() const { return m_fromEngine; }
    bool saving() const { return m_saving; }
    // "Applied." or "Couldn't save." after the first apply; none before.
    const std::optional<QString> &status() const { return m_status; }

    // Reads the engine's document into the copy; a failure leaves the copy as it was.
    QCoro::Task<> load();
    // Writes the engine's current document with the tab's part in it; the copy is not touched.
    QCoro::Task<> apply();

    static inline const QString appliedText = QStringLiteral("Applied.");
    static inline const QString failedText = QStringLiteral("Couldn't save.");

signals:
    // The copy changed (a load or an edit).
    void settingsChanged();
    // loaded, saving or status changed.
    void stateChanged();

private:
    // The document to send, or none when sending could put made-up values over the engine's.
    std::optional<EngineSettings> documentToSend(const std::optional<EngineSettings> &fresh) const;
    void finishApply(const QString &status);

    QPointer<LibraryStore> m_store;
    Part m_part;
    EngineSettings m_settings = EngineSettings::placeholder();
    bool m_loaded = false;
    bool m_fromEngine = false;
    bool m_saving = false;
    std::optional<QString> m_status;
};
