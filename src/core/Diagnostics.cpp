#include "core/Diagnostics.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QSysInfo>
#include <QThread>
#include <QThreadPool>
#include <QTime>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString currentName = QStringLiteral("diagnostics.log");
const QString previousName = QStringLiteral("diagnostics-previous.log");

// A path component after a fixed prefix: anything up to a slash, white space or a quote.
QRegularExpression componentAfter(const QString &prefix)
{
    return QRegularExpression(QRegularExpression::escape(prefix) + QStringLiteral("[^/\\s\"']+"),
                              QRegularExpression::UseUnicodePropertiesOption);
}

struct Rule {
    QRegularExpression pattern;
    QString replacement;
};

// Other people's folders and named disks, after the own home folder and name are gone.
const QList<Rule> &pathRules()
{
    static const QList<Rule> rules = {
        {componentAfter(QStringLiteral("/Users/")), QStringLiteral("/Users/<user>")},
        {componentAfter(QStringLiteral("/Volumes/")), QStringLiteral("/Volumes/<volume>")},
        {componentAfter(QStringLiteral("/home/")), QStringLiteral("/home/<user>")},
        // Also /run/media/NAME, where some systems mount removable disks.
        {componentAfter(QStringLiteral("/media/")), QStringLiteral("/media/<user>")},
        {componentAfter(QStringLiteral("/run/user/")), QStringLiteral("/run/user/<uid>")},
        // The administrator's home folder names its owner just as /home/NAME does.
        {QRegularExpression(QStringLiteral("/root(?=[/\\s\"']|$)"), QRegularExpression::UseUnicodePropertiesOption),
         QStringLiteral("/<user>")},
    };
    return rules;
}

qint64 physicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? qint64(pages) * qint64(pageSize) : 0;
}

} // namespace

struct Diagnostics::State {
    QStringList lines;
};

Diagnostics::Identity Diagnostics::Identity::current()
{
    Identity identity;
    identity.home = QDir::homePath();
    if (const passwd *entry = getpwuid(geteuid()); entry && entry->pw_name)
        identity.userName = QString::fromLocal8Bit(entry->pw_name);
    if (identity.userName.isEmpty())
        identity.userName = qEnvironmentVariable("USER");
    return identity;
}

Diagnostics &Diagnostics::shared()
{
    static Diagnostics *diagnostics = [] {
        auto *d = new Diagnostics(defaultDirectory());
        // Lines still queued when the application object goes away are written before the process ends.
        qAddPostRoutine([] { Diagnostics::shared().flush(); });
        return d;
    }();
    return *diagnostics;
}

QString Diagnostics::defaultDirectory()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(base + QStringLiteral("/Korimbel/Logs"));
}

Diagnostics::Diagnostics(QString directory, Identity identity)
    : m_dir(std::move(directory)), m_identity(std::move(identity)), m_state(std::make_unique<State>()),
      m_worker(std::make_unique<QThreadPool>())
{
    // One thread taking tasks first in, first out: the lines keep the order of the calls.
    m_worker->setMaxThreadCount(1);
}

Diagnostics::~Diagnostics()
{
    flush();
}

void Diagnostics::start(const QString &version)
{
    m_worker->start([this, version] { startOnWorker(version); });
}

void Diagnostics::log(const QString &line)
{
    m_worker->start([this, line] { appendOnWorker(scrub(line)); });
}

void Diagnostics::flush()
{
    m_worker->waitForDone();
}

void Diagnostics::startOnWorker(const QString &version)
{
    QDir().mkpath(m_dir);
    QFile::remove(m_dir + u'/' + previousName);
    QFile::rename(m_dir + u'/' + currentName, m_dir + u'/' + previousName);
    m_state->lines.clear();
    m_state->lines.append(QStringLiteral("Korimbel ") + version + QStringLiteral(" \u00B7 ") +
                          QSysInfo::prettyProductName() + QStringLiteral(" (kernel ") + QSysInfo::kernelVersion() +
                          u')');
    m_state->lines.append(QStringLiteral("hardware: ") + QString::number(QThread::idealThreadCount()) +
                          QStringLiteral(" cores \u00B7 ") + QString::number(physicalMemoryBytes() / 1073741824) +
                          QStringLiteral(" GB"));
    // On disk at once, so that a run that dies before its first line still leaves its header.
    writeOnWorker();
}

void Diagnostics::appendOnWorker(const QString &message)
{
    QStringList &lines = m_state->lines;
    lines.append(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + u' ' + message);
    if (lines.size() > maxLines)
        lines.remove(0, lines.size() - maxLines);
    writeOnWorker();
}

void Diagnostics::writeOnWorker()
{
    QSaveFile file(m_dir + u'/' + currentName);
    if (!file.open(QIODevice::WriteOnly))
        return; // the lines stay in memory; the next successful write holds them all
    file.write((m_state->lines.join(u'\n') + u'\n').toUtf8());
    file.commit();
}

QString Diagnostics::scrub(const QString &text) const
{
    return scrub(text, m_identity);
}

QString Diagnostics::scrub(const QString &text, const Identity &identity)
{
    QString out = text;
    // A home folder of "/" (a system account) would turn every slash into a tilde.
    if (!identity.home.isEmpty() && identity.home != u"/")
        out.replace(identity.home, QStringLiteral("~"));
    if (identity.userName.size() >= 2)
        out.replace(identity.userName, QStringLiteral("<user>"));
    for (const Rule &rule : pathRules())
        out.replace(rule.pattern, rule.replacement);
    return out;
}

std::optional<QString> Diagnostics::previousLogTail() const
{
    QFile file(m_dir + u'/' + previousName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (bytes.size() > maxAttachBytes) {
        bytes = bytes.right(maxAttachBytes);
        // A cut inside a multi-byte character leaves its continuation bytes in front; drop them so
        // that the rest still reads as text.
        qsizetype skip = 0;
        while (skip < 3 && skip < bytes.size() && (quint8(bytes.at(skip)) & 0xC0) == 0x80)
            ++skip;
        bytes.remove(0, skip);
    }
    if (bytes.isEmpty())
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
