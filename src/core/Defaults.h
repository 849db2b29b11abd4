#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The user defaults: QSettings (organisation and application "Korimbel") under the key names the
// application has always used, with registered defaults that answer when a key is absent.
//
// Values are read from memory: the file is read once, when the object is made, and a write is seen
// by the next read at once. Writing the file (a lock file, a new file and two syncs to disk) costs
// milliseconds in the kernel, so writes are gathered for a moment and written on a thread of their
// own; sync() and the destructor write whatever is still waiting before they return.
class Defaults : public QObject {
    Q_OBJECT
public:
    // The process-wide defaults; what is still waiting is written when the application ends.
    static Defaults &shared();

    // Defaults over a settings file of its own, for tests.
    explicit Defaults(const QString &fileName, QObject *parent = nullptr);
    ~Defaults() override;

    // How long a write waits for others to go into the file with it.
    static constexpr int gatherMs = 500;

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
    void remove(const QString &key); // the key and every key below it ("key/...")
    void sync(); // every change in the file before it returns

signals:
    // Emitted after a key was written or removed through this object.
    void changed(const QString &key);

private:
    // One write or removal waiting to go into the file; no value is a removal.
    struct Change {
        QString key;
        std::optional<QVariant> value;
    };

    Defaults();
    void load(QSettings &settings);
    void record(Change change);
    void writeWaiting(); // hands the waiting changes to the writer

    QString m_fileName;
    QSettings::Format m_format;
    QHash<QString, QVariant> m_values; // every stored key as the file holds it after the waiting changes
    QList<Change> m_waiting;
    QTimer m_gather;
    QThreadPool m_writer; // one thread, so batches reach the file in the order they were made
    QVariantMap m_registered;
};
