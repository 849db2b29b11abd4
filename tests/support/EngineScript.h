#pragma once

// A stand-in engine executable, "korimbel" in a folder of the test's: a shell script that records
// its pid (appended to "pids"), its arguments ("args", one a line) and its environment ("env")
// beside itself, then runs the body it was given.

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>

namespace testing {

class EngineScript {
public:
    explicit EngineScript(QString folder) : m_folder(std::move(folder)) {}

    // A file of the folder; by default the executable.
    QString path(const QString &name = QStringLiteral("korimbel")) const { return QDir(m_folder).filePath(name); }

    // False when the script can't be written.
    bool install(const QString &body = QStringLiteral("exec sleep 30")) const
    {
        QFile script(path());
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        script.write("#!/bin/sh\n"
                     "dir=$(dirname \"$0\")\n"
                     "rm -f \"$dir/args\"\n"
                     "echo $$ >> \"$dir/pids\"\n"
                     "env > \"$dir/env\"\n"
                     "printf '%s\\n' \"$@\" > \"$dir/args\"\n");
        script.write(body.toUtf8() + "\n");
        script.close();
        return script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }

    // An executable that can't be launched: a file without execute permission.
    bool installBroken() const
    {
        QFile file(path());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write("not a program\n");
        file.close();
        return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // Whether the script was ever launched.
    bool launched() const { return QFile::exists(path(QStringLiteral("pids"))); }

    // The pid of every launch, oldest first.
    QList<qint64> launchedPIDs() const
    {
        QFile file(path(QStringLiteral("pids")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<qint64> pids;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                pids.append(line.trimmed().toLongLong());
        return pids;
    }

    // The arguments of the latest launch.
    QStringList launchedArguments() const
    {
        QFile file(path(QStringLiteral("args")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QString m_folder;
};

} // namespace testing
