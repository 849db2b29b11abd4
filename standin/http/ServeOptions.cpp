/*
 * Turns the command line into a checked listen address and library path, and later decides which
 * Host headers fit that address. parse() and acceptsHostHeader() share splitAuthority() and
 * isLoopbackName(), so both judge a host by the same rules. parse() stores one of three host
 * names, and listenAddresses() relies on that by treating whatever is left as 127.0.0.1.
 */
#include "http/ServeOptions.h"

namespace {

bool isLoopbackName(const QString &host)
{
    return host == u"127.0.0.1" || host.compare(u"localhost", Qt::CaseInsensitive) == 0 || host == u"::1";
}

// Splits "host:port" or "[v6]:port"; false when the shape is wrong.
bool splitAuthority(const QString &text, QString *host, QString *port)
{
    // Brackets go first because an IPv6 address has colons of its own. In "[::1]:8765" the bracket
    // closes at index 4, which gives host "::1" and port "8765".
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return false;
        *host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        // A missing port is no error here: parse() refuses it, while acceptsHostHeader() reads it
        // as 80.
        if (rest.isEmpty()) {
            port->clear();
            return true;
        }
        if (!rest.startsWith(u':'))
            return false;
        *port = rest.mid(1);
        return true;
    }
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon < 0) {
        *host = text;
        port->clear();
        return true;
    }
    *host = text.left(colon);
    *port = text.mid(colon + 1);
    // A colon left in the host means IPv6 without brackets, as in "::1:80". Both outputs are
    // already written by then, so use them only when the result is true.
    return !host->contains(u':');
}

} // namespace

QString ServeOptions::usage()
{
    return QStringLiteral("usage: korimbel serve -addr HOST:PORT LIBRARY\n"
                          "  HOST must be a loopback address: 127.0.0.1, localhost or [::1]");
}

std::optional<ServeOptions> ServeOptions::parse(const QStringList &arguments, Failure *failure, QString *message)
{
    auto fail = [&](Failure kind, const QString &text) -> std::optional<ServeOptions> {
        *failure = kind;
        *message = text;
        return std::nullopt;
    };
    if (arguments.isEmpty() || arguments.first() != u"serve")
        return fail(Failure::Usage, QStringLiteral("expected the command \"serve\""));

    QString addr;
    QStringList positional;
    // Options and the library path may come in either order, and a repeated -addr replaces the
    // earlier one.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == u"-addr" || arg == u"--addr") {
            if (i + 1 >= arguments.size())
                return fail(Failure::Usage, QStringLiteral("-addr needs a value HOST:PORT"));
            // The next argument is taken as the value even if it starts with a dash.
            addr = arguments.at(++i);
        } else if (arg.startsWith(u"-addr=") || arg.startsWith(u"--addr=")) {
            addr = arg.mid(arg.indexOf(u'=') + 1);
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            return fail(Failure::Usage, QStringLiteral("unknown option %1").arg(arg));
        } else {
            // A lone "-" also lands here and counts as the library path.
            positional.append(arg);
        }
    }
    if (addr.isEmpty())
        return fail(Failure::Usage, QStringLiteral("missing -addr HOST:PORT"));
    if (positional.size() != 1)
        return fail(Failure::Usage, positional.isEmpty() ? QStringLiteral("missing the library path")
                                                         : QStringLiteral("expected exactly one library path"));
    if (positional.first().isEmpty())
        return fail(Failure::Usage, QStringLiteral("the library path is empty"));

    QString host;
    QString portText;
    if (!splitAuthority(addr, &host, &portText) || host.isEmpty() || portText.isEmpty())
        return fail(Failure::Usage, QStringLiteral("-addr must be HOST:PORT (IPv6 in brackets, e.g. [::1]:8765), got \"%1\"").arg(addr));
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    // Checked before the cast to quint16, where 65536 would wrap to 0. Port 0 itself passes and
    // lets the system choose a free port.
    if (!ok || port > 65535)
        return fail(Failure::Usage, QStringLiteral("invalid port \"%1\"").arg(portText));
    if (!isLoopbackName(host))
        return fail(Failure::NotLoopback,
                    QStringLiteral("refusing to listen on \"%1\": only loopback hosts (127.0.0.1, localhost, [::1]) are allowed").arg(host));

    ServeOptions options;
    // Lower case, because listenAddresses() compares exactly and would take "LocalHost" for
    // 127.0.0.1.
    options.host = host.toLower();
    options.port = quint16(port);
    options.library = positional.first();
    *failure = Failure::None;
    return options;
}

QList<QHostAddress> ServeOptions::listenAddresses() const
{
    if (host == u"::1")
        return {QHostAddress(QHostAddress::LocalHostIPv6)};
    // IPv4 comes first because StandinServer::start() requires only the first address to work.
    if (host == u"localhost")
        return {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    return {QHostAddress(QHostAddress::LocalHost)};
}

bool ServeOptions::acceptsHostHeader(const QByteArray &value) const
{
    QString hostPart;
    QString portPart;
    if (!splitAuthority(QString::fromLatin1(value.trimmed()), &hostPart, &portPart))
        return false;
    // Starts as true because an empty port skips toUInt(), the only call that sets it.
    bool ok = true;
    const uint headerPort = portPart.isEmpty() ? 80 : portPart.toUInt(&ok);
    return ok && headerPort == port && isLoopbackName(hostPart);
}
