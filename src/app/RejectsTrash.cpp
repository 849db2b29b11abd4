#include "app/RejectsTrash.h"

#include "app/ContentView.h"
#include "store/LibraryStore.h"

#include <QFileInfo>
#include <QPointer>

RejectsTrash::RejectsTrash(LibraryStore *store, ContentView *content, QObject *parent)
    : QObject(parent), m_store(store), m_content(content)
{
}

QString RejectsTrash::confirmationTitle(qint64 rejects)
{
    return QStringLiteral("Move %1 photo(s) to the Trash?").arg(rejects);
}

QString RejectsTrash::confirmationMessage()
{
    return QStringLiteral("These move to the Trash and can be recovered. Originals are never permanently deleted by "
                          "Korimbel.");
}

QString RejectsTrash::confirmationButton(qint64 rejects)
{
    return QStringLiteral("Move %1 to Trash").arg(rejects);
}

QString RejectsTrash::deleteButtonText(qint64 rejects)
{
    return QStringLiteral("Delete (%1)").arg(rejects);
}

QString RejectsTrash::noticeText(const TrashOutcome &outcome, bool everyPageLoaded)
{
    // A move into a volume's "Korimbel Trash" folder took the photo out of the library as well.
    const qsizetype moved = outcome.trashed.size() + outcome.fallbackMoved.size();
    QString text = QStringLiteral("Moved %1 to Trash").arg(moved);
    for (const Trasher::PendingVolume &volume : outcome.pending)
        text += QStringLiteral("; %1 held back (no usable Trash on %2)").arg(volume.paths.size()).arg(volume.volumeName);
    if (!outcome.originalsLeft.isEmpty())
        text += QStringLiteral("; ") + TrashBatch::originalsLeftText(outcome.originalsLeft.size());
    if (!everyPageLoaded)
        text += QStringLiteral("; some photos couldn't be loaded and were not checked");
    if (outcome.failed.isEmpty())
        return text + u'.';
    QStringList failures;
    for (const Trasher::Failure &failure : outcome.failed)
        failures.append(QStringLiteral("%1 (%2)").arg(QFileInfo(failure.path).fileName(), failure.message));
    return text + QStringLiteral("; %1 failed: %2.").arg(outcome.failed.size()).arg(failures.join(QStringLiteral(", ")));
}

void RejectsTrash::showOutcome(const QString &notice)
{
    m_content->setBanner(notice);
    disconnect(m_outcomeWatch);
    const QPointer<ContentView> content(m_content);
    m_outcomeWatch = connect(m_store, &LibraryStore::contextChanged, this, [this, content, notice] {
        disconnect(m_outcomeWatch);
        if (content && content->banner() == notice)
            content->setBanner(std::nullopt);
    });
}

void RejectsTrash::setRunning(bool value)
{
    if (m_running == value)
        return;
    m_running = value;
    emit runningChanged();
}

QCoro::Task<> RejectsTrash::run()
{
    if (m_running)
        co_return;
    setRunning(true);
    const QPointer<RejectsTrash> self(this);
    LibraryStore *const store = m_store;
    const QPointer<ContentView> content(m_content);
    // The run acts on the scope the user confirmed it for, in the library open then. Once either
    // changes (or the window closes) it ends without moving or reporting anything more; the
    // notice it put up goes with it.
    const LibraryStore::LibraryTicket ticket = store->scopeTicket();
    // After each wait: true when the run is over, its notice (`shown`) taken down.
    QString shown = QStringLiteral("Loading the rest of the photos…");
    const auto over = [&] {
        if (!ticket.superseded() && self)
            return false;
        if (content && content->banner() == shown)
            content->setBanner(std::nullopt);
        if (self)
            setRunning(false);
        return true;
    };
    if (content)
        content->setBanner(shown);
    const bool everyPageLoaded = co_await store->loadAllImages();
    if (over())
        co_return;
    // A decision made just before is part of what the user confirmed: the set is taken once the
    // engine has answered every decision still out, and the list shows the newest of each.
    co_await store->waitForPhotoWrites();
    if (over())
        co_return;
    const QList<ImageItem> marked = store->photosMarkedDelete();
    shown = QStringLiteral("Moving %1 to Trash…").arg(marked.size());
    if (content)
        content->setBanner(shown);
    const TrashOutcome outcome = co_await store->trashPhotos(marked);
    if (over())
        co_return;
    // The counts (the statistics and the sidebar's) followed in the store as the moved photos left
    // the catalog.
    if (content) {
        content->setCursor(0);
        showOutcome(noticeText(outcome, everyPageLoaded));
    }
    setRunning(false);
}

#include "moc_RejectsTrash.cpp"
