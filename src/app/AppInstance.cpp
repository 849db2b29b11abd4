/*
 * Settles which process is the application and carries requests to it over D-Bus. A start goes
 * through becomeTheApplication, which alternates between claim and handOver until it owns the
 * name, has its request accepted or runs out of patience. In the owning process, Activate and Open
 * arrive from the bus and come out as signals. While m_quitting is set they answer with an error
 * instead, which sends the other start back to waiting for the name.
 */
#include "app/AppInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace {

const QString applicationInterface = QStringLiteral("org.freedesktop.Application");

} // namespace

QString AppInstance::busName()
{
    const QString chosen = qEnvironmentVariable("KORIMBEL_APP_BUS_NAME");
    return chosen.isEmpty() ? QStringLiteral("app.korimbel.Korimbel") : chosen;
}

// A hyphen is legal in a bus name but not in an object path, hence the underscore: "org.my-app"
// gives "/org/my_app".
QString AppInstance::objectPath(const QString &name)
{
    QString path = name;
    path.replace(u'.', u'/').replace(u'-', u'_');
    return u'/' + path;
}

QString AppInstance::quittingError()
{
    return QStringLiteral("app.korimbel.Korimbel.Error.Quitting");
}

AppInstance::AppInstance(QDBusConnection bus, QString name, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_name(std::move(name))
{
}

// Undoes claim in reverse, the object before the name, and only the steps that succeeded.
AppInstance::~AppInstance()
{
    if (m_registered)
        m_bus.unregisterObject(objectPath(m_name));
    if (m_owned)
        m_bus.unregisterService(m_name);
}

AppInstance::Claim AppInstance::claim()
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return Claim::alone;
    if (!m_owned) {
        // The bus gives a name to one asker at a time: two starts at once cannot both take it.
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
            m_name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (!reply.isValid())
            return Claim::alone;
        // With DontQueueService a loser is told at once, and cannot become the owner later without
        // noticing.
        if (reply.value() != QDBusConnectionInterface::ServiceRegistered)
            return Claim::another;
        m_owned = true;
    }
    if (!m_registered)
        m_registered = m_bus.registerObject(objectPath(m_name), this, QDBusConnection::ExportScriptableSlots);
    return Claim::first;
}

bool AppInstance::handOver(const QStringList &libraries, std::chrono::milliseconds timeout)
{
    QDBusMessage call;
    if (libraries.isEmpty()) {
        call = QDBusMessage::createMethodCall(m_name, objectPath(m_name), applicationInterface, QStringLiteral("Activate"));
        call << QVariantMap();
    } else {
        QStringList uris;
        for (const QString &library : libraries)
            uris.append(QUrl::fromLocalFile(QFileInfo(library).absoluteFilePath()).toString(QUrl::FullyEncoded));
        call = QDBusMessage::createMethodCall(m_name, objectPath(m_name), applicationInterface, QStringLiteral("Open"));
        call << uris << QVariantMap();
    }
    // The reply is waited for with the event loop running: an owner in this very process (a test)
    // answers from it.
    const QDBusMessage reply = m_bus.call(call, QDBus::BlockWithGui, int(timeout.count()));
    // A timeout, a missing owner and the quitting error all come back as error messages, so each
    // of them gives false.
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool AppInstance::becomeTheApplication(const QStringList &libraries, std::chrono::milliseconds patience)
{
    const QDeadlineTimer deadline(patience);
    for (;;) {
        switch (claim()) {
        case Claim::first:
        case Claim::alone:
            return true;
        case Claim::another:
            break;
        }
        if (handOver(libraries))
            return false;
        // The owner is quitting (or went between the two steps): once its name is free, this start
        // is the application.
        if (deadline.hasExpired())
            return true;
        // The name may already be free before the watcher exists, and then no signal comes. The
        // timer therefore wakes the loop after a second at most, or sooner near the deadline: with
        // 300 ms left it waits 300 ms.
        QEventLoop waiting;
        QDBusServiceWatcher watcher(m_name, m_bus, QDBusServiceWatcher::WatchForUnregistration);
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &waiting, &QEventLoop::quit);
        QTimer::singleShot(std::min<qint64>(deadline.remainingTime(), 1000), &waiting, &QEventLoop::quit);
        waiting.exec();
    }
}

bool AppInstance::answering()
{
    if (!m_quitting)
        return true;
    // An error reply can only be sent while a bus call is being handled; a direct call just gets
    // false.
    if (calledFromDBus())
        sendErrorReply(quittingError(), QStringLiteral("Korimbel is quitting."));
    return false;
}

void AppInstance::Activate(const QVariantMap &)
{
    if (answering())
        emit activated();
}

void AppInstance::Open(const QStringList &uris, const QVariantMap &)
{
    if (!answering())
        return;
    for (const QString &uri : uris) {
        const QUrl url(uri);
        if (url.isLocalFile())
            emit openRequested(url.toLocalFile());
    }
    // Comes after the open requests, and also when the list was empty or held no local files.
    emit activated();
}

void AppInstance::ActivateAction(const QString &, const QVariantList &, const QVariantMap &)
{
    // The application offers no actions of its own; it comes forward.
    Activate({});
}
