/*
 * Turns one photo's record into short texts, colours and a preview address. decisionBadge() and
 * reviewerDecision() both build on decisionText(), so their wording agrees while each picks its
 * own colour. previewPhotoID() goes the other way, from an address back to a photo id.
 */
#include "views/browse/CullTexts.h"

#include "engine/EngineClient.h"
#include "views/browse/RatingColor.h"
#include "views/common/SystemColor.h"

#include <QHashFunctions>

namespace CullTexts {

QString aiVerdict(const ImageItem &item)
{
    if (item.hardReject) {
        // replace() changes the string in place, so it works on a copy: "a,b" becomes "a · b".
        const QString reasons = QString(item.reasons).replace(u',', QStringLiteral(" · "));
        return QStringLiteral("AI: ") + (reasons.isEmpty() ? QStringLiteral("rejected") : reasons);
    }
    return QStringLiteral("AI: ") + QString::number(item.shownStars()) + u'★';
}

std::optional<QString> decisionText(const ImageItem &item)
{
    if (item.userDecision.isEmpty())
        return std::nullopt;
    if (item.userDecision != u"keep")
        return QStringLiteral("delete");
    // A keep without stars shows no number.
    return item.userStars < 1 ? QStringLiteral("keep") : QStringLiteral("keep ") + QString::number(item.userStars) + u'★';
}

std::optional<Badge> decisionBadge(const ImageItem &item)
{
    const std::optional<QString> text = decisionText(item);
    if (!text)
        return std::nullopt;
    return Badge{*text, item.userDecision == u"keep" ? SystemColor::green() : SystemColor::red(), {}};
}

std::optional<std::pair<QString, QColor>> reviewerDecision(const ImageItem &item, const QColor &primary)
{
    const std::optional<QString> text = decisionText(item);
    if (!text)
        return std::nullopt;
    const QColor color = item.userDecision == u"keep"     ? SystemColor::green()
                         : item.userDecision == u"delete" ? SystemColor::red()
                                                          : primary;
    return std::pair{QStringLiteral("You: ") + *text, color};
}

QUrl previewURL(const QUrl &baseURL, const ImageItem &item)
{
    return previewURL(baseURL, item.id, item.cacheVersion.value_or(item.userRotation), item.path, item.cachePath);
}

QUrl previewURL(const QUrl &baseURL, qint64 id, qint64 version, const QString &path, const QString &cachePath)
{
    QUrl url = EngineClient(baseURL).cacheURL(id, version);
    // Both paths enter the hash, so a change in either gives a new address. The constant seed
    // makes equal paths give equal fragments.
    url.setFragment(QStringLiteral("file-") + QString::number(quint64(qHashMulti(0, path, cachePath)), 16));
    return url;
}

qint64 previewPhotoID(const QString &address)
{
    // ".../api/images/<id>/cache", whatever follows.
    const QString path = QUrl(address).path();
    static const QString tail = QStringLiteral("/cache");
    static const QString images = QStringLiteral("/api/images/");
    if (!path.endsWith(tail))
        return -1;
    const qsizetype start = path.lastIndexOf(images);
    if (start < 0)
        return -1;
    bool ok = false;
    // For "/api/images/42/cache" the start is 0 and the length is 20 - 6 - 0 - 12 = 2, giving
    // "42". Text that is no number clears `ok`.
    const qint64 id = path.mid(start + images.size(), path.size() - tail.size() - start - images.size()).toLongLong(&ok);
    return ok ? id : -1;
}

} // namespace CullTexts
