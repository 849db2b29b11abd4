#include "app/LibraryPanels.h"

#include "store/LibraryStore.h"
#include "views/common/FolderDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QUrl>

#include <optional>

namespace {

const QString libraryPanelFilter = QStringLiteral("Korimbel Library (*.korimbel)");

// A library is a folder, but the user chooses it as one item: plain folders are entered, not chosen,
// and entering a package chooses it.
class LibraryOpenDialog : public QFileDialog {
public:
    explicit LibraryOpenDialog(QWidget *parent) : QFileDialog(parent)
    {
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::Directory);
        setAcceptMode(QFileDialog::AcceptOpen);
        setNameFilter(libraryPanelFilter);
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

// Qt adds its default suffix only to names without a dot, so the extension is put on the typed name
// before the panel checks it: the panel's own checks (entering a folder, replacing a file) then see
// the name that will be created.
class LibrarySaveDialog : public QFileDialog {
public:
    explicit LibrarySaveDialog(QWidget *parent) : QFileDialog(parent)
    {
        setOption(QFileDialog::DontUseNativeDialog);
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        setNameFilter(libraryPanelFilter);
        setDefaultSuffix(QString::fromLatin1(LibraryPanels::libraryExtension));
    }

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // A typed folder name enters that folder, as in any save panel.
        if (chosen.size() == 1 && name && !name->text().isEmpty() && !QFileInfo(chosen.first()).isDir())
            name->setText(LibraryPanels::withLibraryExtension(name->text()));
        QFileDialog::accept();
    }

    // The confirmed location, with the extension whatever path the name took.
    std::optional<QUrl> chosen() const
    {
        const QStringList files = selectedFiles();
        if (files.isEmpty() || files.first().isEmpty())
            return std::nullopt;
        return QUrl::fromLocalFile(QDir::cleanPath(LibraryPanels::withLibraryExtension(files.first())));
    }
};

// The panels open where the folder dialogs opened last; the folder holding the chosen library is
// remembered for the next one.
void startWhereLastChosen(const QPointer<LibraryStore> &store, QFileDialog *panel)
{
    if (store)
        panel->setDirectory(FolderDialog::startFolder(store->defaults()));
}

void rememberFolderOf(const QPointer<LibraryStore> &store, const QString &library)
{
    if (store)
        FolderDialog::remember(store->defaults(), QFileInfo(library).absolutePath());
}

QCoro::Task<> createLibraryAt(QPointer<LibraryStore> store, LibraryConnection connection, QUrl location)
{
    try {
        // A folder that cannot be made is not reported here: the engine's open reports it.
        QDir().mkpath(location.toLocalFile());
        co_await connection.openLibrary(location);
        // Only the library made here is named: another one picked meanwhile is not.
        if (store && store->status().is(LibraryStore::Status::Kind::connected) && store->currentLibrary() == location)
            store->setNamingNewLibrary(location);
    } catch (...) {
        // The store reports connection failures through its status.
    }
}

QCoro::Task<> saveLibraryCopyAt(LibraryConnection connection, QUrl destination)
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

QString LibraryPanels::withLibraryExtension(const QString &name)
{
    const QString suffix = QLatin1Char('.') + QLatin1String(libraryExtension);
    return name.endsWith(suffix, Qt::CaseInsensitive) ? name : name + suffix;
}

void LibraryPanels::showSavePanel(QWidget *parent, const QString &name, const QString &prompt,
                                  const QString &message, std::function<void(const QUrl &)> chosen) const
{
    auto *panel = new LibrarySaveDialog(parent);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setLabelText(QFileDialog::Accept, prompt);
    startWhereLastChosen(m_store, panel);
    panel->selectFile(name);
    FolderDialog::addMessage(panel, message);
    QObject::connect(panel, &QDialog::accepted, panel, [store = m_store, panel, chosen = std::move(chosen)] {
        if (const auto location = panel->chosen()) {
            rememberFolderOf(store, location->toLocalFile());
            chosen(*location);
        }
    });
    panel->open();
}

void LibraryPanels::createLibraryPanel(QWidget *parent) const
{
    showSavePanel(parent, QStringLiteral("My Library"), QStringLiteral("Create"),
                  QStringLiteral("Choose where to save your new Korimbel library. It's a single file you can keep "
                                 "anywhere; your photos stay where they are and are added afterwards."),
                  [store = m_store, connection = m_connection](const QUrl &location) {
                      createLibraryAt(store, connection, location);
                  });
}

void LibraryPanels::openLibraryPanel(QWidget *parent) const
{
    auto *panel = new LibraryOpenDialog(parent);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    startWhereLastChosen(m_store, panel);
    FolderDialog::addMessage(panel, QStringLiteral("Choose a Korimbel library."));
    QObject::connect(panel, &QDialog::accepted, panel, [store = m_store, panel, connection = m_connection] {
        if (panel->chosen().isEmpty())
            return;
        rememberFolderOf(store, panel->chosen());
        const QUrl library = QUrl::fromLocalFile(panel->chosen());
        runDetached([connection, library] { return connection.openLibrary(library); });
    });
    panel->open();
}

void LibraryPanels::saveLibraryCopyPanel(QWidget *parent) const
{
    if (!m_store || !m_store->currentLibrary()) {
        QApplication::beep();
        return;
    }
    showSavePanel(parent, m_store->libraryDisplayName(*m_store->currentLibrary()), QStringLiteral("Save"),
                  QStringLiteral("Save a copy of this library as a single .korimbel file (database, settings and "
                                 "preview cache). Your original photos stay where they are."),
                  [connection = m_connection](const QUrl &destination) { saveLibraryCopyAt(connection, destination); });
}
