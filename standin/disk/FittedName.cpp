/*
 * Splits a wanted name into base and extension once, then builds each numbered candidate from the
 * two, shortening only the base so that number and extension survive.
 */
#include "disk/FittedName.h"

#include <QFileInfo>
#include <QStringView>

#include <cerrno>

namespace {

QString portableForm(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || QStringView(u"\\\"*:<>?|").contains(c))
            c = u'_';
    }
    return text;
}

} // namespace

// Only the last extension is split off: "a.tar.gz" gives "a.tar" and ".gz". Without an extension
// the name is kept whole, so a closing dot isn't lost.
FittedName::FittedName(const QString &wanted, Numbering numbering) : m_numbering(numbering)
{
    const QFileInfo info(wanted);
    m_suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    m_base = info.suffix().isEmpty() ? wanted : info.completeBaseName();
}

QString FittedName::at(int n, bool portable) const
{
    QString base = portable ? portableForm(m_base) : m_base;
    const QString suffix = portable ? portableForm(m_suffix) : m_suffix;
    // For n 2 and ".jpg", " (2)" and the extension take 8 bytes, leaving 247 for the base.
    const QString number = n < 2 ? QString() : m_numbering == Numbering::parenthesised ? QStringLiteral(" (%1)").arg(n) : QStringLiteral(" %1").arg(n);
    return shortened(base, maxBytes - (number + suffix).toUtf8().size()) + number + suffix;
}

QString FittedName::shortened(QString text, qsizetype bytes)
{
    // A character at a time, never inside a surrogate pair.
    while (!text.isEmpty() && text.toUtf8().size() > bytes)
        text.chop(text.size() > 1 && text.back().isLowSurrogate() ? 2 : 1);
    return text;
}

bool FittedName::mayBeRefusedName(int error)
{
    return error == ENOENT || error == EINVAL || error == EILSEQ || error == ENAMETOOLONG || error == EPERM || error == EACCES;
}
