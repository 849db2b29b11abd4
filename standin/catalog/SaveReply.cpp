/*
 * Makes a write route's reply around Catalog::write(), whose callback returns true to save and
 * false to undo. write() and kept() go through answer(), which keeps a 2xx reply in that same
 * write; judged() wraps a whole handler and leaves the keeping to it. Replies leave the callbacks
 * through captured locals.
 */
#include "catalog/SaveReply.h"

#include "catalog/Catalog.h"
#include "catalog/KeptAnswers.h"

Reply SaveReply::failed(const Catalog &catalog)
{
    return Reply::error(QStringLiteral("cannot save: %1").arg(catalog.lastError()), 500);
}

Reply SaveReply::answer(Catalog &catalog, const WriteKeyPtr &key, const std::function<std::optional<Reply>()> &change)
{
    std::optional<Reply> answer;
    bool refused = false;
    const bool saved = catalog.write([&] {
        answer = change();
        if (!answer || !catalog.ok())
            return false;
        if (answer->status < 200 || answer->status > 299) {
            // An undone write returns false just as a failed save does; the flag lets a 404 from
            // the change go out unchanged instead of as a 500.
            refused = true;
            return false;
        }
        return KeptAnswers::keep(catalog, key, *answer);
    });
    if (refused)
        return *answer;
    if (!saved)
        return failed(catalog);
    return *answer;
}

Reply SaveReply::write(Catalog &catalog, const WriteKeyPtr &key, const std::function<bool()> &change)
{
    return answer(catalog, key, [&]() -> std::optional<Reply> {
        if (!change())
            return std::nullopt;
        return Reply::json(QJsonObject{});
    });
}

Reply SaveReply::kept(Catalog &catalog, const WriteKeyPtr &key, Reply answer)
{
    if (!key || answer.status < 200 || answer.status > 299)
        return answer;
    return SaveReply::answer(catalog, key, [&]() -> std::optional<Reply> { return answer; });
}

Reply SaveReply::judged(Catalog &catalog, const std::function<Reply()> &handle)
{
    std::optional<Reply> reply;
    const bool written = catalog.write([&] {
        reply = handle();
        // A refusal undoes what the handler wrote; an answer still to come wrote nothing yet.
        return reply->pending || (reply->status >= 200 && reply->status <= 299);
    });
    // A 404 leaves written false too, yet goes out as it is; only a settled 2xx that was not saved
    // turns into a 500.
    if (!written && !reply->pending && reply->status >= 200 && reply->status <= 299)
        return failed(catalog);
    return *reply;
}
