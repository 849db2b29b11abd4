#pragma once

#include "store/AppRelease.h"

#include <QDialog>
#include <QCoroTask>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// The offer of a newer release: names both versions, downloads and opens the installer when the
// user accepts, and offers a retry and the download page when that fails. The left button runs
// `onDismiss`, which closes the sheet; it never stops a download under way.
class UpdateAvailableView : public QDialog {
    Q_OBJECT
public:
    enum class Phase { prompt, downloading, opened, failed };

    // Fetches the installer; `downloadInstaller` unless replaced.
    using Downloader = std::function<QCoro::Task<std::optional<QUrl>>(AppRelease)>;

    UpdateAvailableView(AppRelease release, std::function<void()> onDismiss, QWidget *parent = nullptr);

    const AppRelease &release() const { return m_release; }
    Phase phase() const { return m_phase; }
    void setDownloader(Downloader downloader) { m_downloader = std::move(downloader); }

    static QString headerText(const AppRelease &release);
    static QString promptText();

    QLabel *headerLabel() const { return m_header; }
    QLabel *messageLabel() const { return m_message; } // the phase's sentence
    QLabel *linkLabel() const { return m_link; }       // "See what's new" or "Open the download page"
    QProgressBar *progress() const { return m_progress; }
    QPushButton *leftButton() const { return m_left; }
    QPushButton *rightButton() const { return m_right; }

signals:
    void phaseChanged(UpdateAvailableView::Phase phase);

private:
    void setPhase(Phase phase);
    QCoro::Task<> download();

    AppRelease m_release;
    std::function<void()> m_onDismiss;
    Downloader m_downloader;
    Phase m_phase = Phase::prompt;

    QLabel *m_header = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_link = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_left = nullptr;
    QPushButton *m_right = nullptr;
};
