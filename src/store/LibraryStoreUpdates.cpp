// Update check, app flags and the diagnostic summary.
#include "store/LibraryStore.h"

#include "core/AppVersion.h"
#include "core/Diagnostics.h"
#include "core/MakerServices.h"

// Compares the running build with the latest published release and offers an update when it is
// older, and builds a plain-text status summary for bug reports. The check suspends on the
// network, so it takes a ticket first and touches the store again only after asking that ticket. A
// silent check can still raise an offer, but only a user-initiated one reports failure or being
// current.
QCoro::Task<> LibraryStore::checkForUpdates(bool userInitiated)
{
    const QUrl appcast = MakerServices::appcastURL();
    // The offer is the application's, whatever library is open: only a store is needed.
    const LibraryTicket ticket = libraryTicket();
    const std::optional<AppRelease> release = co_await fetchLatestRelease(appcast);
    // The store may be destroyed during the await, so this must come before any member is used.
    if (ticket.storeGone())
        co_return;
    if (!release) {
        if (userInitiated)
            setUpdateCheckMessage(QStringLiteral("Couldn't check for updates. Please try again later."));
        co_return;
    }
    const qint64 running = m_services.buildNumber ? *m_services.buildNumber : currentBuildNumber();
    // Strictly older: running 41 against release 42 makes an offer, while 42 or 43 falls through
    // to the message below.
    if (running < release->build) {
        setAvailableUpdate(release);
        co_return;
    }
    if (userInitiated)
        setUpdateCheckMessage(QStringLiteral("You're on the latest version."));
}

// Collects one line per fact and scrubs the joined text once at the end, so a line added before
// the return is covered too.
QString LibraryStore::diagnosticsSummary() const
{
    QStringList lines;
    switch (m_status.kind()) {
    case Status::Kind::noLibrary:
        lines.append(QStringLiteral("Engine: no library open"));
        break;
    case Status::Kind::connecting:
        lines.append(QStringLiteral("Engine: connecting"));
        break;
    case Status::Kind::connected:
        lines.append(QStringLiteral("Engine: connected"));
        break;
    case Status::Kind::failed:
        lines.append(QStringLiteral("Engine: failed (") + m_status.message() + u')');
        break;
    }

    QString library = QStringLiteral("none open");
    if (m_currentLibrary)
        library = libraryFileName(*m_currentLibrary);
    lines.append(QStringLiteral("Library: ") + library);

    lines.append(QStringLiteral("Photos: %1 total, %2 suggested, %3 kept, %4 rejects")
                     .arg(stats().total)
                     .arg(stats().survivors)
                     .arg(stats().kept)
                     .arg(stats().rejects));

    // Left out when nothing runs, so a missing line means zero jobs.
    if (const int running = runningWorkCount(); running > 0)
        lines.append(QStringLiteral("Jobs running: ") + QString::number(running));

    if (const std::optional<QString> &message = lastMessage(); message && !message->isEmpty())
        lines.append(QStringLiteral("Last status: ") + *message);

    // The summary leaves the machine with a bug report: the same scrubbing as the session log.
    return diagnostics().scrub(lines.join(u'\n'));
}
