/*
 * Answers reads from a hash filled once from the settings file. A change goes two ways: into the
 * hash at once, and onto a waiting list that a timer or sync() hands to the writer thread, which
 * replays it on a QSettings of its own. The hash, the list and the timer have no lock, so they
 * belong to the object's thread; the writer works on what its task carries.
 */
#include "core/Defaults.h"

#include <QCoreApplication>

#include <utility>

namespace {

// A key as QSettings stores it: no empty parts between, before or after slashes.
QString normalizedKey(const QString &key)
{
    if (!key.contains(u'/'))
        return key;
    return key.split(u'/', Qt::SkipEmptyParts).join(u'/');
}

} // namespace

Defaults &Defaults::shared()
{
    // Never deleted, so the destructor's sync() does not run for this object; the post routine
    // does that work when the application object goes away.
    static Defaults *defaults = [] {
        auto *made = new Defaults();
        // Nothing written in the last moments of a run is lost.
        qAddPostRoutine([] { shared().sync(); });
        return made;
    }();
    return *defaults;
}

Defaults::Defaults()
{
    QSettings settings(QStringLiteral("Korimbel"), QStringLiteral("Korimbel"));
    load(settings);
}

Defaults::Defaults(const QString &fileName, QObject *parent) : QObject(parent)
{
    QSettings settings(fileName, QSettings::IniFormat);
    load(settings);
}

Defaults::~Defaults()
{
    sync();
}

void Defaults::load(QSettings &settings)
{
    m_fileName = settings.fileName();
    m_format = settings.format();
    const QStringList keys = settings.allKeys();
    m_values.reserve(keys.size());
    for (const QString &key : keys)
        m_values.insert(key, settings.value(key));
    // One writer that stays: a batch then costs the UI thread a queue and a wake-up, not a thread start.
    m_writer.setMaxThreadCount(1);
    m_writer.setExpiryTimeout(-1);
    m_gather.setSingleShot(true);
    m_gather.setInterval(gatherMs);
    connect(&m_gather, &QTimer::timeout, this, &Defaults::writeWaiting);
}

void Defaults::registerDefaults(const QVariantMap &values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

bool Defaults::contains(const QString &key) const
{
    return m_values.contains(normalizedKey(key));
}

QVariant Defaults::value(const QString &key) const
{
    const auto stored = m_values.constFind(normalizedKey(key));
    // A stored value that is invalid falls through to the registered default, which is looked up
    // by the key as given, not normalised.
    if (stored != m_values.cend() && stored->isValid())
        return *stored;
    return m_registered.value(key);
}

bool Defaults::boolValue(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString) {
        // An INI file gives booleans back as text. " Yes " is true here, while "no" is false,
        // which QVariant's own conversion would call true.
        const QString s = v.toString().trimmed().toLower();
        return s == u"true" || s == u"yes" || s == u"1";
    }
    return v.toBool();
}

qint64 Defaults::integerValue(const QString &key) const
{
    return value(key).toLongLong();
}

double Defaults::doubleValue(const QString &key) const
{
    return value(key).toDouble();
}

QString Defaults::stringValue(const QString &key) const
{
    return value(key).toString();
}

QStringList Defaults::stringList(const QString &key) const
{
    const QVariant v = value(key);
    // An empty string becomes a list without entries; QVariant's conversion would give one empty
    // entry.
    if (v.typeId() == QMetaType::QString)
        return v.toString().isEmpty() ? QStringList() : QStringList{v.toString()};
    return v.toStringList();
}

QVariantMap Defaults::map(const QString &key) const
{
    return value(key).toMap();
}

void Defaults::setValue(const QString &key, const QVariant &value)
{
    const QString stored = normalizedKey(key);
    if (!stored.isEmpty()) {
        m_values.insert(stored, value);
        record({stored, value});
    }
    emit changed(key);
}

void Defaults::remove(const QString &key)
{
    const QString stored = normalizedKey(key);
    if (stored.isEmpty()) {
        m_values.clear();
    } else {
        // The slash keeps neighbours apart: removing "a" takes "a" and "a/b" but leaves "ab".
        const QString below = stored + u'/';
        m_values.removeIf([&](const auto &entry) { return entry.key() == stored || entry.key().startsWith(below); });
    }
    record({stored, std::nullopt});
    emit changed(key);
}

void Defaults::record(Change change)
{
    m_waiting.append(std::move(change));
    // A running timer is not restarted, so steady changes can't put off the write: changes at 0
    // and 300 ms both go out at 500 ms.
    if (!m_gather.isActive())
        m_gather.start();
}

void Defaults::writeWaiting()
{
    m_gather.stop();
    if (m_waiting.isEmpty())
        return;
    // The exchange empties the list as the batch leaves, so each change is handed over once. The
    // writer replays them in order: set, then remove, ends removed.
    m_writer.start([fileName = m_fileName, format = m_format, changes = std::exchange(m_waiting, {})] {
        QSettings settings(fileName, format);
        for (const Change &change : changes) {
            if (change.value)
                settings.setValue(change.key, *change.value);
            else
                settings.remove(change.key);
        }
        settings.sync();
    });
}

void Defaults::sync()
{
    // The hand-over comes first, because waitForDone() knows only of tasks already given to the
    // pool.
    writeWaiting();
    m_writer.waitForDone();
}

#include "moc_Defaults.cpp"
