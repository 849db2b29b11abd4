#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QCoroTask>

#include <functional>
#include <optional>

class LibraryStore;
struct SidebarDrop;

// The store calls the sidebar makes from drops and menus. Each starts a task on the main thread and
// returns at once; the store reports failures on its message line.
class SidebarActions {
public:
    explicit SidebarActions(LibraryStore *store) : m_store(store) {}

    void perform(const SidebarDrop &drop, const std::function<void(const QString &, const QString &)> &reorder);
    void moveCollection(qint64 id, std::optional<qint64> parent);
    void moveAlbum(qint64 id, std::optional<qint64> parent);
    void addCollectionToAlbum(qint64 collection, qint64 album);
    void addToAlbum(QList<qint64> photos, qint64 album);
    void setJobsPaused(bool paused);
    void togglePause();
    void cancelActiveJob();
    void relockCollection(qint64 id);

private:
    static QCoro::Task<> togglePauseTask(QPointer<LibraryStore> store);

    QPointer<LibraryStore> m_store;
};
