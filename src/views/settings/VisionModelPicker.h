#pragma once

#include "engine/models/OllamaModel.h"
#include "engine/models/OllamaStatus.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <QCoroTask>

#include <functional>

class LibraryStore;
class QComboBox;
class QLabel;
class QPushButton;

// Chooses the Ollama model that writes the AI captions and ratings: Ollama's state as the engine
// reports it, a recommendation by this computer's memory, the installed models with the
// recommended and the chosen one, and the download of a missing model. The choice is the user
// default under the given key, written as soon as it changes and followed when another window
// changes it.
class VisionModelPicker : public QWidget {
    Q_OBJECT
public:
    static inline const QString defaultModelKey = QStringLiteral("visionModel");

    explicit VisionModelPicker(LibraryStore *store, QWidget *parent = nullptr);
    VisionModelPicker(LibraryStore *store, QString modelKey, QWidget *parent = nullptr);

    // ---- The rules, free of any window ----

    // "moondream" below 8 GiB, "qwen2.5vl:3b" below 16 GiB, "qwen2.5vl:7b" from there on.
    static QString recommendedVisionModel(quint64 physicalMemoryBytes);
    // The memory this computer has, in bytes (0 when the system does not say).
    static quint64 systemPhysicalMemory();
    // Whole GiB, rounded down.
    static quint64 wholeGigabytes(quint64 bytes);
    // The installed names, the recommended one and a non-empty choice, once each, by character code.
    static QStringList entries(const QSet<QString> &installedNames, const QString &recommended, const QString &selected);
    // The name, "  ★" for the recommended one, "  (not installed)" once the list is known and lacks it.
    static QString entryLabel(const QString &name, const QString &recommended, bool loaded,
                              const QSet<QString> &installedNames);

    // ---- State ----

    QString selectedModel() const;
    void setSelectedModel(const QString &model);
    const QList<OllamaModel> &models() const { return m_models; }
    const OllamaStatus &ollama() const { return m_ollama; }
    bool loaded() const { return m_loaded; }
    QSet<QString> installedNames() const;
    QString recommended() const { return recommendedVisionModel(m_physicalMemory); }
    QStringList entries() const { return entries(installedNames(), recommended(), selectedModel()); }
    // Whether the install button is offered now.
    bool installOffered() const;

    // Stands in for the system's memory figure (tests).
    void setPhysicalMemory(quint64 bytes);
    // Opens an address; answers whether something handled it. QDesktopServices by default.
    void setURLOpener(std::function<bool(const QUrl &)> open) { m_openURL = std::move(open); }

    // Reads Ollama's state and its models through the engine; a failed read counts as nothing.
    QCoro::Task<> refresh();
    // Downloads the chosen model through the store, then refreshes.
    QCoro::Task<> install();

    // The two link actions of the status row.
    void openOllama();
    void getOllama();

signals:
    // A refresh ended and its result is shown.
    void refreshed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void redraw();
    void redrawStatus();
    void redrawRecommendation();
    void redrawMenu();
    void redrawInstallButton();
    static QCoro::Task<> startOllamaQuietly(QUrl engine);

    QPointer<LibraryStore> m_store;
    QString m_modelKey;
    QList<OllamaModel> m_models;
    OllamaStatus m_ollama;
    bool m_loaded = false;
    quint64 m_physicalMemory;
    std::function<bool(const QUrl &)> m_openURL;

    QLabel *m_statusIcon;
    QLabel *m_statusText;
    QPushButton *m_openOllama;
    QPushButton *m_getOllama;
    QLabel *m_recommendation;
    QPushButton *m_use;
    QComboBox *m_menu;
    QPushButton *m_install;
};
