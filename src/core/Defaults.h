#pragma once

#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

// The user defaults: QSettings (organisation and application "Korimbel") under the key names the
// application has always used, with registered defaults that answer when a key is absent.
class Defaults : public QObject {
    Q_OBJECT
public:
    // The process-wide defaults.
    static Defaults &shared();

    // Defaults over a settings file of its own, for tests.
    explicit Defaults(const QString &fileName, QObject *parent = nullptr);

    // Values that answer for absent keys; registering does not write them.
    void registerDefaults(const QVariantMap &values);

    bool contains(const QString &key) const; // stored, not merely registered
    QVariant value(const QString &key) const; // stored value, else registered default, else invalid
    bool boolValue(const QString &key) const;
    qint64 integerValue(const QString &key) const;
    double doubleValue(const QString &key) const;
    QString stringValue(const QString &key) const;
    QStringList stringList(const QString &key) const;
    QVariantMap map(const QString &key) const;

    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    void sync();

signals:
    // Emitted after a key was written or removed through this object.
    void changed(const QString &key);

private:
    Defaults();
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
};
