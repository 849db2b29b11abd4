#include "IdList.h"

namespace IdList {

QString json(const QList<qint64> &ids)
{
    QString text;
    text.reserve(ids.size() * 8 + 2);
    text += u'[';
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i > 0)
            text += u',';
        text += QString::number(ids.at(i));
    }
    text += u']';
    return text;
}

QString sql()
{
    return QStringLiteral("(SELECT value FROM json_each(?))");
}

QString listedFiles()
{
    return QStringLiteral(" FROM json_each(?) j CROSS JOIN files f ON f.id = j.value");
}

} // namespace IdList
