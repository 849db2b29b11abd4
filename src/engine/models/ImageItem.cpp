/*
 * Derives display texts and filter answers from the stored fields of one photo, without changing
 * them. exifRows and exifLine share the same number helpers and shutterText, so both show equal
 * values. The comma-separated vlmFlags feed the issue labels and, through hasSevereIssue, the star
 * cap in shownStars, on which the status and minimum-star filters rely. The comma-separated
 * reasons feed the reject text and the duplicate test.
 */
#include "engine/models/ImageItem.h"

#include "engine/models/DateFormatters.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A rounded value in decimal; one too large for a 64-bit integer still gets a text.
QString wholeNumberText(double whole)
{
    // The bounds come before the cast because converting a double outside the range of qint64 is
    // undefined behaviour.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (whole > -limit && whole < limit)
        return QString::number(qint64(whole));
    return QString::number(whole, 'f', 0);
}

bool startsWithNoDate(const QString &text)
{
    // Year 1 stands for a missing date here, although InternetDateTime::read accepts it.
    return text.startsWith(QLatin1String("0001"));
}

QString apertureNumber(double fnumber)
{
    return QString::asprintf("%.1f", fnumber);
}

QString focalText(double focalLength)
{
    return QString::asprintf("%.0fmm", focalLength);
}

// Comma-separated codes with blanks and tabs trimmed (line breaks stay) and empty pieces dropped.
QStringList commaSeparatedCodes(const QString &text)
{
    // " motion_blur, ,noise" gives "motion_blur" and "noise".
    QStringList codes;
    for (QStringView piece : QStringView(text).split(u',')) {
        qsizetype start = 0;
        qsizetype end = piece.size();
        while (start < end && (piece[start] == u' ' || piece[start] == u'\t'))
            ++start;
        while (end > start && (piece[end - 1] == u' ' || piece[end - 1] == u'\t'))
            --end;
        if (end > start)
            codes.append(piece.sliced(start, end - start).toString());
    }
    return codes;
}

QString underscoresAsBlanks(QString code)
{
    return code.replace(u'_', u' ');
}

} // namespace

QString ImageItem::shutterText() const
{
    // Written as a negation so that NaN, like zero and negative times, gives an empty text, which
    // exifRows and exifLine take as no shutter entry.
    if (!(exposureTime > 0))
        return {};
    if (exposureTime >= 1)
        return QString::asprintf("%.1fs", exposureTime);
    // Below one second the reciprocal is rounded: 0.004 gives "1/250s".
    return QStringLiteral("1/") + wholeNumberText(std::round(1.0 / exposureTime)) + u's';
}

std::optional<QDateTime> ImageItem::captureDate() const
{
    if (datetimeOriginal.isEmpty() || startsWithNoDate(datetimeOriginal))
        return std::nullopt;
    return isoDateFormatter().date(datetimeOriginal);
}

QString ImageItem::aiStarsText() const
{
    // Whole ratings lose their decimal, so 4.0 gives "4★" and 3.5 gives "3.5★". Infinity equals
    // its own truncation, hence the isfinite test.
    if (std::isfinite(vlmRating) && std::trunc(vlmRating) == vlmRating)
        return wholeNumberText(vlmRating) + u'★';
    return QString::asprintf("%.1f", vlmRating) + u'★';
}

QList<std::pair<QString, QString>> ImageItem::exifRows() const
{
    QList<std::pair<QString, QString>> rows;
    if (!model.isEmpty())
        rows.append({QStringLiteral("Camera"), make.isEmpty() ? model : make + u' ' + model});
    if (iso > 0)
        rows.append({QStringLiteral("ISO"), QString::number(iso)});
    if (fnumber > 0)
        rows.append({QStringLiteral("Aperture"), QStringLiteral("ƒ/") + apertureNumber(fnumber)});
    if (const QString shutter = shutterText(); !shutter.isEmpty())
        rows.append({QStringLiteral("Shutter"), shutter});
    if (focalLength > 0)
        rows.append({QStringLiteral("Focal"), focalText(focalLength)});
    // The text is cut, not parsed, so the row keeps the clock time as written and also shows dates
    // that captureDate cannot read. Ten characters are a full date; "2024-05-17T14:03:22+02:00"
    // becomes "2024-05-17 14:03:22".
    if (datetimeOriginal.size() >= 10 && !startsWithNoDate(datetimeOriginal))
        rows.append({QStringLiteral("Taken"), datetimeOriginal.left(19).replace(u'T', u' ')});
    return rows;
}

QString ImageItem::exifLine() const
{
    QStringList parts;
    if (iso > 0)
        parts.append(QStringLiteral("ISO ") + QString::number(iso));
    if (fnumber > 0)
        parts.append(QStringLiteral("ƒ") + apertureNumber(fnumber));
    if (const QString shutter = shutterText(); !shutter.isEmpty())
        parts.append(shutter);
    if (focalLength > 0)
        parts.append(focalText(focalLength));
    return parts.join(QStringLiteral("  "));
}

std::optional<QString> ImageItem::captureDateText() const
{
    const std::optional<QDateTime> date = captureDate();
    if (!date)
        return std::nullopt;
    // The formatter converts to the local time zone, so the day can differ from the one in the
    // "Taken" row.
    return dayMonthYearFormatter().string(*date);
}

QStringList ImageItem::qualityIssues() const
{
    return vlmFlags ? commaSeparatedCodes(*vlmFlags) : QStringList();
}

bool ImageItem::hasSevereIssue() const
{
    if (!vlmFlags || vlmFlags->isEmpty())
        return false;
    // Read in place: the photo filters ask this of every loaded photo.
    for (QStringView piece : QStringView(*vlmFlags).tokenize(u',')) {
        // The trimming must stay the same as in commaSeparatedCodes; otherwise a photo could show
        // a severe label without its stars being capped.
        qsizetype start = 0;
        qsizetype end = piece.size();
        while (start < end && (piece[start] == u' ' || piece[start] == u'\t'))
            ++start;
        while (end > start && (piece[end - 1] == u' ' || piece[end - 1] == u'\t'))
            --end;
        const QStringView flag = piece.sliced(start, end - start);
        if (flag == u"out_of_focus" || flag == u"motion_blur" || flag == u"overexposed" || flag == u"underexposed")
            return true;
    }
    return false;
}

qint64 ImageItem::shownStars() const
{
    // A severe issue caps the stars at 2 and never raises them: 4 becomes 2, 1 stays 1.
    return hasSevereIssue() ? std::min<qint64>(stars, 2) : stars;
}

QStringList ImageItem::issueLabels() const
{
    QStringList labels;
    for (const QString &flag : qualityIssues())
        labels.append(issueLabel(flag));
    return labels;
}

QString ImageItem::issueLabel(const QString &flag)
{
    // Every listed label is the flag with blanks for underscores, so the general rule covers them.
    return underscoresAsBlanks(flag);
}

QString ImageItem::readableRejectReasons() const
{
    // Reasons can be present without a hard reject; they are then not shown. For a hard reject,
    // "similar,motion_blur" reads "similar / burst · motion blur".
    if (!hardReject)
        return {};
    QStringList texts;
    for (const QString &reason : commaSeparatedCodes(reasons))
        texts.append(reason == u"similar" ? QStringLiteral("similar / burst") : underscoresAsBlanks(reason));
    return texts.join(QStringLiteral(" · "));
}

bool ImageItem::matchesStatusFilter(const QString &statusID) const
{
    const bool kept = userDecision == u"keep";
    const bool deleted = userDecision == u"delete";
    // A keep decision does not bring a hard-rejected photo back in here. The star cap cannot drop
    // a photo either, since it leaves at least 1 of any rating from 1 up.
    if (statusID == u"survivors")
        return !hardReject && shownStars() >= 1 && !deleted;
    if (statusID == u"kept")
        return kept;
    if (statusID == u"rejects")
        return deleted;
    if (statusID == u"aiRejects")
        return hardReject && !kept && !deleted;
    // This is the union of "rejects" and "aiRejects": a user's keep overrides the engine's reject,
    // and a user's delete needs no reject.
    if (statusID == u"toDelete")
        return deleted || (hardReject && !kept);
    // Any other id applies no filter, so every photo matches.
    return true;
}

bool ImageItem::isDuplicateByReasons() const
{
    // Codes are compared whole, so one that merely contains "similar" does not count.
    for (QStringView piece : QStringView(reasons).tokenize(u',', Qt::SkipEmptyParts)) {
        if (piece == u"duplicate" || piece == u"similar")
            return true;
    }
    return false;
}

bool ImageItem::meetsMinimumAIStars(double minimum) const
{
    // A minimum of zero, below zero or NaN switches the filter off, and even hard rejects pass.
    if (!(minimum > 0))
        return true;
    // The capped stars count: a photo with 4 stars and motion_blur shows 2 and fails a minimum of
    // 3.
    return !hardReject && double(shownStars()) >= minimum;
}
