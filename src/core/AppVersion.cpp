/*
 * Formats the two version constants compiled into the build. The functions without arguments pass
 * them on to the formatting and parsing functions that take parts. Only versionText and
 * currentBuildNumber read the build as a number; the other texts show it as written.
 */
#include "core/AppVersion.h"

#include "core/BuildInfo.h"

namespace AppVersion {

namespace {
QString orQuestionMark(const char *text)
{
    const QString value = QString::fromUtf8(text);
    return value.isEmpty() ? QStringLiteral("?") : value;
}
} // namespace

QString shortVersion()
{
    return orQuestionMark(KORIMBEL_BUNDLE_SHORT_VERSION);
}

QString buildText()
{
    return orQuestionMark(KORIMBEL_BUNDLE_VERSION);
}

// Keeps the build as text: "12a" reads "(b12a)" here, but "(b0)" in versionText.
QString versionLine()
{
    return shortVersion() + QStringLiteral(" (b") + buildText() + u')';
}

QString versionText(const QString &shortVersion, const QString &build)
{
    return (shortVersion.isEmpty() ? QStringLiteral("?") : shortVersion) + QStringLiteral(" (b")
        + QString::number(parseBuildNumber(build)) + u')';
}

QString versionString(const QString &shortVersion, const QString &build)
{
    return (shortVersion.isEmpty() ? QStringLiteral("?") : shortVersion) + QStringLiteral(" (")
        + (build.isEmpty() ? QStringLiteral("?") : build) + u')';
}

QString currentVersionText()
{
    return versionText(QString::fromUtf8(KORIMBEL_BUNDLE_SHORT_VERSION), QString::fromUtf8(KORIMBEL_BUNDLE_VERSION));
}

QString appVersionString()
{
    return versionString(QString::fromUtf8(KORIMBEL_BUNDLE_SHORT_VERSION), QString::fromUtf8(KORIMBEL_BUNDLE_VERSION));
}

qint64 currentBuildNumber()
{
    return parseBuildNumber(QString::fromUtf8(KORIMBEL_BUNDLE_VERSION));
}

qint64 parseBuildNumber(QStringView text)
{
    QStringView digits = text;
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.mid(1);
    // Catches both an empty text and a lone sign.
    if (digits.isEmpty())
        return 0;
    // toLongLong alone would accept surrounding spaces; this check makes " 12" give 0.
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return 0;
    bool ok = false;
    // Parses the text with its sign, so "-5" gives -5, while 9223372036854775808 is one too large
    // and gives 0.
    const qint64 value = text.toLongLong(&ok, 10); // rejects values outside 64 bits
    return ok ? value : 0;
}

} // namespace AppVersion
