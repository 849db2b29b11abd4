#pragma once

// A store of its own plus a connection that records what the windows ask of it, and helpers for
// answering the modal dialogs the windows open.

#include "app/LibraryConnection.h"
#include "store/StoreFixture.h"
#include "support/FakeEngine.h"
#include "support/HangGuard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest/QTest>
#include <QCoroSignal>
#include <QCoroTimer>

#include <functional>
#include <memory>

namespace testing {

inline QCoro::Task<> finished()
{
    co_return;
}

inline QCoro::Task<bool> finishedWith(bool value)
{
    co_return value;
}

// Runs `then` once the gate opens: an operation that takes as long as the test wants.
inline QCoro::Task<> whenOpened(QPointer<AnswerGate> gate, std::function<void()> then)
{
    if (gate && !gate->isOpen())
        co_await qCoro(gate.data(), &AnswerGate::opened);
    if (then)
        then();
}

// Waits, then runs `then`: an operation that takes a while.
inline QCoro::Task<> afterDelay(int ms, std::function<void()> then)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
    if (then)
        then();
}

// Records every call; what each call does to the store is up to the test.
struct RecordingConnection {
    int bootstraps = 0;
    int retries = 0;
    QList<QUrl> opened;
    QList<QUrl> saved;
    QStringList renamed;
    std::function<void()> onBootstrap;
    std::function<void(const QUrl &)> onOpen;
    std::function<void(const QString &)> onRename;
    int bootstrapDelayMs = 0;
    AnswerGate *bootstrapGate = nullptr; // when set, the bootstrap ends once it opens

    LibraryConnection make()
    {
        LibraryConnection connection;
        connection.bootstrap = [this] {
            ++bootstraps;
            if (bootstrapGate)
                return whenOpened(bootstrapGate, onBootstrap);
            return afterDelay(bootstrapDelayMs, onBootstrap);
        };
        connection.openLibrary = [this](QUrl library) {
            opened.append(library);
            if (onOpen)
                onOpen(library);
            return finished();
        };
        connection.retryConnection = [this] {
            ++retries;
            return finished();
        };
        connection.saveLibraryAs = [this](QUrl destination) {
            saved.append(destination);
            return finishedWith(true);
        };
        connection.renameLibrary = [this](QString name) {
            renamed.append(name);
            if (onRename)
                onRename(name);
            return finished();
        };
        return connection;
    }
};

// The store and connection each test function starts with: init() opens them, cleanup() closes them.
struct ShellFixture {
    std::unique_ptr<StoreFixture> m_fixture;
    std::unique_ptr<LibraryStore> m_store;
    RecordingConnection m_connection;

    void openShell(const std::function<void(LibraryStore::Services &)> &adjust = {})
    {
        m_fixture = std::make_unique<StoreFixture>();
        LibraryStore::Services services = m_fixture->services();
        if (adjust)
            adjust(services);
        m_store = std::make_unique<LibraryStore>(services);
        m_connection = RecordingConnection();
    }

    void closeShell()
    {
        m_store.reset();
        m_fixture.reset();
    }
};

// The test function and data row that run now.
inline QByteArray currentTestRow()
{
    const char *function = QTest::currentTestFunction();
    const char *row = QTest::currentDataTag();
    return QByteArray(function ? function : "") + '/' + QByteArray(row ? row : "");
}

// Waits for a modal or window-modal dialog of type D to show and hands it to `answer`.
template <class D>
void whenDialogShows(std::function<void(D *)> answer, int timeoutMs = hangGuardMs)
{
    // Owned by the application: a test that ends before the dialog shows, or before the event loop
    // runs the deferred delete, leaves nothing behind.
    auto *timer = new QTimer(QCoreApplication::instance());
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    timer->setInterval(10);
    // `answer` usually refers to the test's locals: a watcher still running when its test (or data
    // row) is over, as on a starved event loop, must never call it.
    const QByteArray owner = currentTestRow();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, elapsed, answer, timeoutMs, owner] {
        if (currentTestRow() != owner) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        D *dialog = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *candidate = qobject_cast<D *>(widget); candidate && candidate->isVisible()) {
                dialog = candidate;
                break;
            }
        }
        if (!dialog && elapsed->elapsed() < timeoutMs)
            return;
        timer->stop();
        timer->deleteLater();
        if (!dialog)
            return;
        QPointer<D> guard(dialog);
        answer(dialog);
        // A failed check inside `answer` returns early: never leave the test blocked on the dialog.
        if (guard && guard->isVisible())
            QMetaObject::invokeMethod(guard.data(), "reject", Qt::QueuedConnection);
    });
    timer->start();
}

// The visible top-level dialog of type D, if any.
template <class D>
D *visibleDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *candidate = qobject_cast<D *>(widget); candidate && candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

// Types the path into a file panel's name field and confirms, as a user would. (Selecting through the
// panel's view depends on its folder listing, which loads in the background.)
inline void chooseInPanel(QFileDialog *panel, const QString &path)
{
    auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(path);
    QMetaObject::invokeMethod(panel, "accept");
}

inline QAbstractButton *buttonNamed(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace testing
