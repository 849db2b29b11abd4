/*
 * Decides from a request's headers and path whether a web page sent it. Origin is tested before
 * the gallery exemption and the other two marks after it, so a gallery request with an Origin is
 * still refused.
 */
#include "http/WebPageRequests.h"

#include <QUrl>

namespace WebPageRequests {
namespace {

std::optional<QByteArray> header(const Headers &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// A Referer of this engine's own pages (its galleries) is no other site; anything else is.
bool foreignReferer(const QByteArray &referer, const ServeOptions &options)
{
    // An empty or malformed Referer counts as foreign, and so does one with another scheme, such
    // as https.
    const QUrl url(QString::fromUtf8(referer.trimmed()), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(u"http", Qt::CaseInsensitive) != 0)
        return true;
    return !options.acceptsHostHeader(url.authority(QUrl::FullyEncoded).toUtf8());
}

} // namespace

std::optional<QString> refusal(const QString &path, const Headers &headers, const ServeOptions &options)
{
    const QString refused = QStringLiteral("requests from web pages are not accepted");
    if (header(headers, "Origin"))
        return refused;
    if (path == u"galleries" || path.startsWith(u"galleries/"))
        return std::nullopt;
    // A missing header is no ground for refusal: each test judges only a value that was sent.
    if (const std::optional<QByteArray> site = header(headers, "Sec-Fetch-Site")) {
        const QByteArray value = site->trimmed().toLower();
        if (value != "none" && value != "same-origin")
            return refused;
    }
    if (const std::optional<QByteArray> referer = header(headers, "Referer"); referer && foreignReferer(*referer, options))
        return refused;
    return std::nullopt;
}

} // namespace WebPageRequests
