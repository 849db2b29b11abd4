/*
 * Wraps one ContentView in a top-level window, taking its toolbar and title from it, and decides
 * when the window may close and when it becomes active again. The whole application's events pass
 * through eventFilter; when a dialog belonging to this window hides, sheetClosed runs one turn of
 * the event loop later. A close passes through closeEvent, which asks the m_mayClose callback
 * unless closeForQuit has set m_quitting first.
 */
#include "app/MainWindow.h"

#include "app/ContentView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QToolBar>

MainWindow::MainWindow(LibraryStore *store, LibraryConnection connection, AppCommands::AppActions actions,
                       CloseCheck mayClose, QWidget *parent)
    : QMainWindow(parent), m_content(new ContentView(store, connection, this)),
      m_commands(new AppCommands(store, connection, std::move(actions), this)), m_mayClose(std::move(mayClose))
{
    setObjectName(QStringLiteral("MainWindow"));
    // An accepted close also deletes the window, so a pointer to it must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setUnifiedTitleAndToolBarOnMac(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    m_content->setMinimumSize(minimumContentWidth, minimumContentHeight);
    setCentralWidget(m_content);
    addToolBar(Qt::TopToolBarArea, m_content->toolbar());
    setWindowTitle(m_content->windowTitle());
    connect(m_content, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);

    resize(sizeHint().expandedTo(minimumSizeHint()));
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Sheets are made by many views of the window; every one of them hides when it closes.
    qApp->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        const auto *dialog = qobject_cast<QDialog *>(watched);
        // Only a top-level dialog whose parent lies in this window counts. The zero timer lets the
        // hide finish before sheetClosed looks at the active and modal widgets, and it is dropped
        // if this window is destroyed first.
        if (dialog && dialog->isWindow() && dialog->parentWidget() && dialog->parentWidget()->window() == this)
            QTimer::singleShot(0, this, &MainWindow::sheetClosed);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::sheetClosed()
{
    // Another sheet or a menu took over, or the user went to another window: theirs to keep.
    if (!isVisible() || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
    // With no active window, or one that is already hidden, this window takes over.
    const QWidget *active = QApplication::activeWindow();
    if (active && active != this && active->isVisible())
        return;
    activateWindow();
}

void MainWindow::closeForQuit()
{
    // Set before close(), which runs closeEvent before it returns.
    m_quitting = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // An empty callback counts as consent.
    if (!m_quitting && m_mayClose && !m_mayClose(this)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

#include "moc_MainWindow.cpp"
