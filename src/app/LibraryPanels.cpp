#include "app/LibraryPanels.h"

#include "store/LibraryStore.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QUrl>

namespace {

const QString libraryFilter = QStringLiteral("Korimbel Library (*.korimbel)");

// A library is a folder, but the user chooses it as one item: plain folders are entered, not chosen,
// and entering a package chooses it.
class LibraryOpenDialog : public QFileDialog {
public:
    explicit LibraryOpenDialog(QWidget *parent) : QFileDialog(parent)
    {
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::Directory);
        setAcceptMode(QFileDialog::AcceptOpen);
        setNameFilter(libraryFilter);
        connect(this, &QFileDialog::directoryEntered, this, [this](const QString &folder) {
            if (!LibraryPanels::isLibraryPackage(folder))
                return;
            m_chosen = QDir::cleanPath(folder);
            QDialog::accept();
        });
    }

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (chosen.size() != 1)
            return;
        const QString path = QDir::cleanPath(chosen.first());
        if (LibraryPanels::isLibraryPackage(path)) {
            m_chosen = path;
            QDialog::accept();
        } else if (QFileInfo(path).isDir()) {
            setDirectory(path);
            selectFile(QString());
        }
    }

    QString chosen() const { return m_chosen; }

private:
    QString m_chosen;
};

void addMessage(QFileDialog &panel, const QString &message)
{
    auto *grid = qobject_cast<QGridLayout *>(panel.layout());
    if (!grid)
        return;
    auto *label = new QLabel(message, &panel);
    label->setObjectName(QStringLiteral("panelMessage"));
    label->setWordWrap(true);
    grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
}

// Runs a save panel for a new package and returns its location, or none when cancelled.
std::optional<QUrl> runSavePanel(QWidget *parent, const QString &name, const QString &prompt,
                                 const QString &message)
{
    QFileDialog panel(parent);
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    panel.setNameFilter(libraryFilter);
    panel.setDefaultSuffix(QString::fromLatin1(LibraryPanels::libraryExtension));
    panel.setLabelText(QFileDialog::Accept, prompt);
    panel.selectFile(name);
    addMessage(panel, message);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = panel.selectedFiles().first();
    if (path.isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(QDir::cleanPath(path));
}

QCoro::Task<> createLibrary(QPointer<LibraryStore> store, LibraryConnection connection, QUrl location)
{
    try {
        // A folder that cannot be made is not reported here: the engine's open reports it.
        QDir().mkpath(location.toLocalFile());
        co_await connection.openLibrary(location);
        if (store && store->status().is(LibraryStore::Status::Kind::connected))
            store->setNamingNewLibrary(location);
    } catch (...) {
        // The store reports connection failures through its status.
    }
}

QCoro::Task<> saveLibraryCopy(LibraryConnection connection, QUrl destination)
{
    try {
        co_await connection.saveLibraryAs(destination);
    } catch (...) {
    }
}

} // namespace

LibraryPanels::LibraryPanels(LibraryStore *store, LibraryConnection connection)
    : m_store(store), m_connection(std::move(connection))
{
}

bool LibraryPanels::isLibraryPackage(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && info.suffix().compare(QLatin1String(libraryExtension), Qt::CaseInsensitive) == 0;
}

void LibraryPanels::createLibraryPanel(QWidget *parent) const
{
    const auto location = runSavePanel(
        parent, QStringLiteral("My Library"), QStringLiteral("Create"),
        QStringLiteral("Choose where to save your new Korimbel library. It's a single file you can keep anywhere; "
                       "your photos stay where they are and are added afterwards."));
    if (location)
        createLibrary(m_store, m_connection, *location);
}

void LibraryPanels::openLibraryPanel(QWidget *parent) const
{
    LibraryOpenDialog panel(parent);
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    addMessage(panel, QStringLiteral("Choose a Korimbel library."));
    if (panel.exec() != QDialog::Accepted || panel.chosen().isEmpty())
        return;
    const QUrl library = QUrl::fromLocalFile(panel.chosen());
    runDetached([connection = m_connection, library] { return connection.openLibrary(library); });
}

void LibraryPanels::saveLibraryCopyPanel(QWidget *parent) const
{
    if (!m_store || !m_store->currentLibrary()) {
        QApplication::beep();
        return;
    }
    const auto destination = runSavePanel(
        parent, m_store->libraryDisplayName(*m_store->currentLibrary()), QStringLiteral("Save"),
        QStringLiteral("Save a copy of this library as a single .korimbel file (database, settings and preview "
                       "cache). Your original photos stay where they are."));
    if (destination)
        saveLibraryCopy(m_connection, *destination);
}
