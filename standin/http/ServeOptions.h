#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The engine command line: "serve -addr HOST:PORT LIBRARY". Only loopback hosts are
// accepted: the engine has no authentication, so it must never be reachable from the network.
struct ServeOptions
{
    QString host; // as given, without brackets: "127.0.0.1", "localhost" or "::1"
    quint16 port = 0;
    QString library;

    enum class Failure { None, Usage, NotLoopback };
    // Parses the arguments after the program name; on failure sets *failure and *message.
    static std::optional<ServeOptions> parse(const QStringList &arguments, Failure *failure, QString *message);
    static QString usage();

    QList<QHostAddress> listenAddresses() const;
    // DNS-rebinding guard: a browser tricked into calling us sends the attacker's host name.
    bool acceptsHostHeader(const QByteArray &value) const;
};
