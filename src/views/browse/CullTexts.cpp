#include "views/browse/CullTexts.h"

#include "engine/EngineClient.h"
#include "views/browse/RatingColor.h"
#include "views/common/SystemColor.h"

namespace CullTexts {

QString aiVerdict(const ImageItem &item)
{
    if (item.hardReject) {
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
    return EngineClient(baseURL).cacheURL(item.id, item.cacheVersion.value_or(item.userRotation));
}

} // namespace CullTexts
