#include "core/Defaults.h"

Defaults &Defaults::shared()
{
    static Defaults *defaults = new Defaults();
    return *defaults;
}

Defaults::Defaults() : m_settings(std::make_unique<QSettings>(QStringLiteral("Korimbel"), QStringLiteral("Korimbel"))) {}

Defaults::Defaults(const QString &fileName, QObject *parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(fileName, QSettings::IniFormat))
{
}

void Defaults::registerDefaults(const QVariantMap &values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

bool Defaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QVariant Defaults::value(const QString &key) const
{
    const QVariant stored = m_settings->value(key);
    if (stored.isValid())
        return stored;
    return m_registered.value(key);
}

bool Defaults::boolValue(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString) {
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
    m_settings->setValue(key, value);
    emit changed(key);
}

void Defaults::remove(const QString &key)
{
    m_settings->remove(key);
    emit changed(key);
}

void Defaults::sync()
{
    m_settings->sync();
}

#include "moc_Defaults.cpp"
