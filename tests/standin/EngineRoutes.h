#pragma once

// The route table the engine reports (KORIMBEL_STANDIN_ROUTE_TABLE): every route, "METHOD pattern",
// as its router holds it, for tests that must cover each route.

#include "SlowJobs.h"
#include "StandinProcess.h"

#include <QFile>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

namespace standin {

// Starts an engine on a library of its own and reads its table; empty when it could not.
inline QSet<QString> engineRoutes()
{
    QTemporaryDir work;
    const QString table = work.filePath(QStringLiteral("routes.txt"));
    QProcessEnvironment environment = slowJobs(0);
    environment.insert(QStringLiteral("KORIMBEL_STANDIN_ROUTE_TABLE"), table);
    StandinProcess engine(work.filePath(QStringLiteral("Routes.korimbel")), environment);
    if (!engine.start() || !engine.shutdown())
        return {};
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> routes;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            routes.insert(QString::fromUtf8(line));
    }
    return routes;
}

} // namespace standin
