/*
 * Turns an image record, a person or a sidecar reading into the words, colours and yes/no answers
 * that the inspector shows. The functions work only on their arguments and ask neither store nor
 * engine. An empty optional means there is nothing to show, so the caller leaves that part out.
 * Where a photo has both a decision of the user and a reject of the engine, the decision goes
 * first.
 */
#include "views/inspector/InspectorTexts.h"

#include "views/common/SystemColor.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace InspectorTexts {

QString ratingText(const ImageItem &item)
{
    // Tested first: a hard reject hides the stars, however many there are.
    if (item.hardReject)
        return QStringLiteral("rejected");
    // The cap shows only where it lowers something: 4 stars with a severe issue read "2★ (capped
    // from 4★)", while 2 stars stay a plain "2★".
    if (item.hasSevereIssue() && item.stars >= 3)
        return QStringLiteral("2★ (capped from %1★)").arg(item.stars);
    return QStringLiteral("%1★").arg(item.stars);
}

std::optional<DecisionBadge> headerBadge(const ImageItem &item)
{
    if (item.userDecision.isEmpty())
        return std::nullopt;
    if (item.userDecision == u"keep") {
        // A keep with 0 stars reads "kept"; with 3 it reads "kept 3★".
        const QString text = item.userStars < 1 ? QStringLiteral("kept") : QStringLiteral("kept %1★").arg(item.userStars);
        return DecisionBadge{text, SystemColor::green()};
    }
    // Any decision that is neither empty nor "keep" ends here.
    return DecisionBadge{QStringLiteral("delete"), SystemColor::red()};
}

bool showsRejectedBanner(const ImageItem &item)
{
    return item.hardReject && item.userDecision != u"keep" && item.userDecision != u"delete";
}

std::optional<QString> conflictNote(const ImageItem &item)
{
    // A negative rating stands for no relevance rating.
    if (item.vlmRating < 0 || !item.hardReject)
        return std::nullopt;
    QString note = QStringLiteral("These don't conflict: relevance rates the subject and moment, while the reject is a "
                                  "separate technical call");
    const QStringList labels = item.issueLabels();
    if (!labels.isEmpty())
        note += QStringLiteral(" (") + labels.join(QStringLiteral(", ")) + u')';
    note += QStringLiteral(". A great moment can still be too flawed to keep — use Keep above if you disagree.");
    return note;
}

std::optional<QString> burstText(const ImageItem &item)
{
    if (item.clusterSize < 2)
        return std::nullopt;
    QString text = QStringLiteral("%1 of %2").arg(item.rankInCluster).arg(item.clusterSize);
    if (item.representative)
        text += QStringLiteral(" · keeper");
    return text;
}

QString reasonsText(const ImageItem &item)
{
    QString text = item.reasons;
    return text.replace(u',', QStringLiteral(", "));
}

QString siblingsTitle(std::optional<GroupKind> kind)
{
    // An empty kind equals neither value and falls through to "Similar to".
    if (kind == GroupKind::burst)
        return QStringLiteral("Burst mates");
    if (kind == GroupKind::identical)
        return QStringLiteral("Duplicate of");
    return QStringLiteral("Similar to");
}

std::optional<QString> lightroomStars(const std::optional<qint64> &rating)
{
    if (!rating || *rating <= 0)
        return std::nullopt;
    // Limited while still 64 bits wide, so that a huge rating cannot overflow the int: 7 gives
    // five stars.
    return QString(int(std::min<qint64>(*rating, 5)), QChar(0x2605));
}

std::optional<QColor> lightroomLabelColor(const QString &label)
{
    const QString name = label.toLower();
    if (name == u"red")
        return SystemColor::red();
    if (name == u"yellow")
        return SystemColor::yellow();
    if (name == u"green")
        return SystemColor::green();
    if (name == u"blue")
        return SystemColor::blue();
    if (name == u"purple")
        return SystemColor::purple();
    return std::nullopt;
}

bool showsSidecarNote(const LightroomInfo &info)
{
    // An empty list or text counts the same as a missing one.
    const bool noAdjustments = !info.adjustments || info.adjustments->isEmpty();
    const bool noRating = !info.rating || *info.rating == 0;
    const bool noLabel = !info.label || info.label->isEmpty();
    return noAdjustments && noRating && noLabel;
}

bool isRawPath(const QString &path)
{
    static const QSet<QString> rawExtensions = {
        QStringLiteral("cr2"), QStringLiteral("cr3"), QStringLiteral("nef"), QStringLiteral("nrw"),
        QStringLiteral("arw"), QStringLiteral("sr2"), QStringLiteral("raf"), QStringLiteral("dng"),
        QStringLiteral("rw2"), QStringLiteral("pef"), QStringLiteral("srw"), QStringLiteral("orf"),
        QStringLiteral("raw"), QStringLiteral("dcr"), QStringLiteral("kdc"), QStringLiteral("mrw"),
        QStringLiteral("x3f"), QStringLiteral("3fr"), QStringLiteral("iiq"), QStringLiteral("rwl")};
    // suffix() is what follows the last dot: "trip.01.NEF" gives "nef".
    return rawExtensions.contains(QFileInfo(path).suffix().toLower());
}

QString personName(const Person &person)
{
    if (!person.name.isEmpty())
        return person.name;
    return person.kind == u"pet" ? QStringLiteral("Unnamed pet") : QStringLiteral("Unnamed");
}

QString personTooltip(const Person &person)
{
    return QStringLiteral("Double-click to open ") + personName(person) + QStringLiteral("’s page");
}

QString batchSummary(const QList<ImageItem> &items)
{
    qint64 kept = 0;
    qint64 rejects = 0;
    qint64 aiRejects = 0;
    // Each photo lands in one count at most. A hard-rejected photo that the user kept adds to the
    // kept ones, not to the AI rejects, and an undecided photo without a reject adds to none.
    for (const ImageItem &item : items) {
        if (item.userDecision == u"keep")
            ++kept;
        else if (item.userDecision == u"delete")
            ++rejects;
        else if (item.hardReject)
            ++aiRejects;
    }
    QStringList parts;
    if (kept > 0)
        parts << QStringLiteral("%1 kept").arg(kept);
    if (rejects > 0)
        parts << QStringLiteral("%1 your reject%2").arg(rejects).arg(rejects == 1 ? QString() : QStringLiteral("s"));
    if (aiRejects > 0)
        parts << QStringLiteral("%1 AI reject%2").arg(aiRejects).arg(aiRejects == 1 ? QString() : QStringLiteral("s"));
    return parts.join(QStringLiteral(" · "));
}

double clampedScore(double value)
{
    // NaN has to be caught first: its comparisons are all false, so std::clamp would hand it back
    // unchanged.
    if (std::isnan(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}

QString scoreText(double value)
{
    return QString::asprintf("%.2f", value);
}

} // namespace InspectorTexts
