#pragma once

// Jobs on the real stand-in engine for tests: its environment with slow job items and an Ollama
// address, photo folders to import, and stopping an import part way.

#include "PhotoFixtures.h"
#include "StandinProcess.h"
#include "support/HangGuard.h"

#include <QDir>
#include <QProcessEnvironment>

namespace standin {

// Every job item lasts at least `itemMs` (0: no delay); Ollama is looked for at `ollamaHost`
// (by default port 9, where nothing answers).
inline QProcessEnvironment slowJobs(int itemMs, const QString &ollamaHost = QStringLiteral("127.0.0.1:9"))
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (itemMs > 0)
        env.insert(QStringLiteral("KORIMBEL_STANDIN_ITEM_MS"), QString::number(itemMs));
    else
        env.remove(QStringLiteral("KORIMBEL_STANDIN_ITEM_MS"));
    env.insert(QStringLiteral("OLLAMA_HOST"), ollamaHost);
    return env;
}

// The engine treats these paths as files or folders whose permissions keep it out.
inline QProcessEnvironment unreadableTo(const QStringList &paths, QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    environment.insert(QStringLiteral("KORIMBEL_STANDIN_UNREADABLE"), paths.join(u':'));
    return environment;
}

// `count` different photos p000.jpg, p001.jpg, ... made from `seed` on.
inline void writePhotos(const QString &folder, int count, int seed)
{
    for (int i = 0; i < count; ++i)
        fixtures::writePhoto(QDir(folder).filePath(QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0'))), seed + i);
}

// Starts importing the folder; the job's id (0 when refused).
inline qint64 startImport(const StandinProcess &engine, const QString &folder)
{
    return engine.send("POST", QStringLiteral("api/sources"), {{"path", folder}, {"purpose", "analyze"}})
        .object()
        .value("id")
        .toInteger();
}

inline QString jobState(const StandinProcess &engine, qint64 id)
{
    return engine.get(QStringLiteral("api/jobs/%1").arg(id)).object().value("state").toString();
}

// Imports the folder with slow items and stops the engine (or kills it) once the import has run for
// a moment, well before its end; the interrupted job's id, 0 when it never ran.
inline qint64 interruptImport(const QString &library, const QString &folder, bool kill, int itemMs = 150)
{
    StandinProcess engine(library, slowJobs(itemMs));
    if (!engine.start())
        return 0;
    const qint64 id = startImport(engine, folder);
    QDeadlineTimer deadline(testing::hangGuardMs);
    while (!deadline.hasExpired() && jobState(engine, id) != u"running")
        QTest::qWait(20);
    if (jobState(engine, id) != u"running")
        return 0;
    QTest::qWait(300);
    if (kill)
        engine.kill();
    else
        engine.shutdown();
    return id;
}

// The end state of a job the request started ("done", "failed", ...), or why it did not start.
inline QString jobEnd(const StandinProcess &engine, const HttpResult &started)
{
    if (started.status != 200)
        return QStringLiteral("refused %1 %2").arg(started.status).arg(QString::fromUtf8(started.body));
    return waitForJob(engine, started.object().value("id").toInteger()).value("state").toString();
}

// Waits until no job is queued or running; false when that never came.
inline bool waitUntilIdle(const StandinProcess &engine)
{
    QDeadlineTimer deadline(testing::hangGuardMs);
    while (!deadline.hasExpired()) {
        bool busy = false;
        for (const QJsonValue &job : engine.get(QStringLiteral("api/jobs")).object().value("jobs").toArray())
            busy |= job["state"].toString() == u"queued" || job["state"].toString() == u"running";
        if (!busy)
            return true;
        QTest::qWait(50);
    }
    return false;
}

} // namespace standin
