#pragma once

// lsof, ps and kill as the test scripts them: each call recorded, lsof and ps print what the test
// set (nothing by default), kill does nothing.

#include "engine/ToolRunner.h"

#include <QHash>
#include <QStringList>

namespace testing {

class FakeTools : public ToolRunner {
public:
    QList<QStringList> calls; // program followed by its arguments
    QString listing;          // what lsof prints
    QHash<qint32, QString> ps; // what ps prints per pid

    QCoro::Task<QString> run(QString path, QStringList arguments) override
    {
        calls.append(QStringList{path} + arguments);
        if (path.endsWith(u"/lsof"))
            co_return listing;
        if (path == u"/bin/ps")
            co_return ps.value(arguments.value(1).toInt());
        co_return QString();
    }

    QList<QStringList> callsTo(const QString &program) const
    {
        QList<QStringList> found;
        for (const QStringList &call : calls)
            if (call.first() == program)
                found.append(call);
        return found;
    }
};

} // namespace testing
