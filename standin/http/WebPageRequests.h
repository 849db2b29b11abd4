#pragma once

#include "http/ServeOptions.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// Requests a web page in a browser can send: no page may drive the engine or read its answers,
// whatever the method. A browser marks them: an Origin header (anything but a plain GET), a
// Sec-Fetch-Site other than "none" (typed or bookmarked) and "same-origin", a Referer naming
// another site. The gallery pages, meant for browsers, answer to the Origin rule only.
namespace WebPageRequests {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Why the request to the path ("api/images", "galleries/x/") is refused as a web page's; none when
// it is not one.
std::optional<QString> refusal(const QString &path, const Headers &headers, const ServeOptions &options);

} // namespace WebPageRequests
