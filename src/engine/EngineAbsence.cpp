#include "engine/EngineAbsence.h"

#include <QUrl>

EngineAbsence &EngineAbsence::shared()
{
    // Kept for the whole process: a request may still tell it while the application ends.
    static EngineAbsence *const absence = new EngineAbsence;
    return *absence;
}

void EngineAbsence::noticed(const QUrl &url)
{
    // A signal may be sent from any thread; a watcher on another one hears it through its event loop.
    emit shared().nothingListened(address(url));
}

QString EngineAbsence::address(const QUrl &url)
{
    return url.host(QUrl::FullyEncoded).toLower() + u':' + QString::number(url.port(80));
}
