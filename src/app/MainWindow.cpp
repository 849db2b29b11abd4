#include "app/MainWindow.h"

#include "app/ContentView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QToolBar>

MainWindow::MainWindow(LibraryStore *store, LibraryConnection connection, AppCommands::AppActions actions,
                       CloseCheck mayClose, QWidget *parent)
    : QMainWindow(parent), m_content(new ContentView(store, connection, this)),
      m_commands(new AppCommands(store, connection, std::move(actions), this)), m_mayClose(std::move(mayClose))
{
    setObjectName(QStringLiteral("MainWindow"));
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
}

void MainWindow::closeForQuit()
{
    m_quitting = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_quitting && m_mayClose && !m_mayClose(this)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

#include "moc_MainWindow.cpp"
