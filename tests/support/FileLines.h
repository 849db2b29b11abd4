#pragma once

// The lines of a text file such as a session log, without the final line break; none when it cannot
// be read.

#include <QFile>
#include <QStringList>

namespace testing {

inline QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.split(u'\n');
}

} // namespace testing
