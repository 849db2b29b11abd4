#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>

// One application process per user session, as desktop applications on Linux have it: the first
// start owns the application's name on the session bus and serves the freedesktop Application
// interface there; a later start hands what it was asked to open to that one, which opens it and
// brings its window forward, and ends. Without a session bus every start runs on its own.
class AppInstance : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    // The application's name on the bus: the desktop entry's "app.korimbel.Korimbel", or
    // KORIMBEL_APP_BUS_NAME when set (the tests', so that they never meet a user's application).
    static QString busName();
    // The object path the name's owner serves: the name with "/" for "." ("/app/korimbel/Korimbel").
    static QString objectPath(const QString &name);

    AppInstance(QDBusConnection bus, QString name, QObject *parent = nullptr);
    ~AppInstance() override;

    enum class Claim {
        first,   // this process owns the name: it is the application
        another, // another process owns it
        alone,   // no session bus: this process runs on its own
    };
    // Takes the name when no process owns it.
    Claim claim();
    // Asks the process that owns the name to open the libraries (none: to come forward) and waits
    // for its answer; false when none took it (no owner, or one that is quitting).
    bool handOver(const QStringList &libraries, std::chrono::milliseconds timeout = handOverTimeout);
    // What a start does: the first runs (true); a later one hands its libraries over and ends
    // (false). One whose owner is quitting waits until it has gone and runs instead; one that gets no
    // answer within `patience` runs on its own.
    bool becomeTheApplication(const QStringList &libraries, std::chrono::milliseconds patience = startPatience);

    // The application is quitting: later starts wait until it has gone.
    void setQuitting(bool quitting) { m_quitting = quitting; }

    static constexpr std::chrono::milliseconds handOverTimeout{10000};
    static constexpr std::chrono::milliseconds startPatience{30000};

public slots:
    // The freedesktop Application interface.
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData);
    Q_SCRIPTABLE void Open(const QStringList &uris, const QVariantMap &platformData);
    Q_SCRIPTABLE void ActivateAction(const QString &actionName, const QVariantList &parameter,
                                     const QVariantMap &platformData);

public:
    // The error a quitting application answers with.
    static QString quittingError();

signals:
    // Another start asked the application to come forward.
    void activated();
    // Another start asked it to open a library (a local path).
    void openRequested(const QString &library);

private:
    // False (and an error to the caller) while quitting.
    bool answering();

    QDBusConnection m_bus;
    QString m_name;
    bool m_registered = false;
    bool m_owned = false;
    bool m_quitting = false;
};
