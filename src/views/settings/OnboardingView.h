#pragma once

#include <QWidget>

#include <functional>

class LibraryStore;
class QPushButton;
class QStackedWidget;
class VisionModelPicker;

// The first-run guide in the main window: a welcome, the choice of the local vision model, and
// opening or creating the first library. Every way of finishing marks onboarding done and the
// running build's release notes seen, in that order, before any library panel shows; the window
// then replaces this view.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    // The panels open or create a library through the store; the window hands them in.
    OnboardingView(LibraryStore *store, std::function<void()> openLibraryPanel, std::function<void()> createLibraryPanel,
                   QWidget *parent = nullptr);

    static QString defaultVisionModel() { return QStringLiteral("qwen2.5vl:7b"); }
    // The "visionModel" default, or the default model while it was never written.
    QString visionModel() const;

    int step() const { return m_step; }
    void setStep(int step); // 0 welcome, 1 basics, any other value the library step

    void finish();
    void finish(const std::function<void()> &panel);

    QWidget *currentPage() const;
    QPushButton *skipButton() const { return m_skip; }
    QPushButton *getStartedButton() const { return m_getStarted; }
    QPushButton *backButton() const { return m_back; }
    QPushButton *continueButton() const { return m_continue; }
    QPushButton *openLibraryButton() const { return m_openLibrary; }
    QPushButton *newLibraryButton() const { return m_newLibrary; }
    QPushButton *laterButton() const { return m_later; }
    VisionModelPicker *modelPicker() const { return m_modelPicker; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *makeWelcomeStep();
    QWidget *makeBasicsStep();
    QWidget *makeLibraryStep();
    VisionModelPicker *makeModelPicker(QWidget *parent);
    void placeSkip();

    LibraryStore *m_store;
    std::function<void()> m_openLibraryPanel;
    std::function<void()> m_createLibraryPanel;
    int m_step = 0;

    QStackedWidget *m_pages = nullptr;
    QPushButton *m_skip = nullptr;
    QPushButton *m_getStarted = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_continue = nullptr;
    QPushButton *m_openLibrary = nullptr;
    QPushButton *m_newLibrary = nullptr;
    QPushButton *m_later = nullptr;
    VisionModelPicker *m_modelPicker = nullptr;
};
