/*
 * Fetches an installer into a hidden temporary file, hashing the bytes as they arrive, and gives
 * it its real name only once status, digest and destination have passed. The coroutine owns the
 * sink, and the reply's signal writes into it through a bare pointer, so the connection has to end
 * before the sink does. Leaving early at any point destroys the sink, and with it the partial
 * file.
 */
#include "views/settings/InstallerDownload.h"

#include "engine/EngineClient.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QCoroNetworkReply>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace InstallerDownload {

bool isAllowedSource(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return true;
    if (url.scheme() != u"http")
        return false;
    const QString host = url.host();
    // A host name other than "localhost" doesn't parse as an IP address, and the null address that
    // results isn't loopback, so plain http to it is refused without a name lookup.
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

std::optional<QString> fileName(const QUrl &url)
{
    // The path is split while still percent-encoded. "/a/b%2Fc.deb" therefore yields "b%2Fc.deb",
    // which decodes to "b/c.deb" and is refused for its slash, where decoding first would have
    // yielded "c.deb".
    const QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    const QByteArray component = path.mid(path.lastIndexOf('/') + 1);
    const QString name = QUrl::fromPercentEncoding(component);
    if (name.isEmpty() || name.startsWith(u'.') || name.contains(u'/') || name.contains(QChar(0)))
        return std::nullopt;
    // The limit counts UTF-8 bytes, not characters: 100 three-byte characters already make 300.
    // The suffix test is case-sensitive.
    if (name.toUtf8().size() > 255 || !name.endsWith(QStringLiteral(".deb")))
        return std::nullopt;
    return name;
}

QString downloadsFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return downloads;
    return QDir::tempPath();
}

} // namespace InstallerDownload

namespace {

// Writes what arrives into the temporary file and hashes it on the way.
struct InstallerSink {
    QTemporaryFile file;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    bool writeFailed = false;

    // The file is created in the destination folder so that the later rename stays within one
    // directory; the X's are replaced by a unique part.
    explicit InstallerSink(const QString &folder) : file(folder + QStringLiteral("/.korimbel-download-XXXXXX")) {}

    void take(QNetworkReply *reply)
    {
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        hash.addData(chunk);
        // A short write is only remembered here, and the caller checks the flag once the transfer
        // has ended.
        if (file.write(chunk) != chunk.size())
            writeFailed = true;
    }
};

// Whether the destination may be replaced: nothing there, or a plain file (a folder, a link or a
// device of that name is left alone).
bool destinationReplaceable(const QString &destination)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(QFile::encodeName(destination).constData(), error);
    // A missing path can set the error code too, so this test has to come before the one on error.
    if (status.type() == std::filesystem::file_type::not_found)
        return true;
    return !error && status.type() == std::filesystem::file_type::regular;
}

} // namespace

QCoro::Task<std::optional<QUrl>> downloadInstaller(AppRelease release)
{
    const std::optional<QString> name = InstallerDownload::fileName(release.url);
    if (!InstallerDownload::isAllowedSource(release.url) || !name || !release.sha256)
        co_return std::nullopt;
    const QString folder = InstallerDownload::downloadsFolder();
    const QString destination = folder + u'/' + *name;

    auto sink = std::make_unique<InstallerSink>(folder);
    if (!sink->file.open())
        co_return std::nullopt;

    QNetworkRequest request(release.url);
    // Counts 60 seconds without any bytes moving, not the length of the whole download.
    request.setTransferTimeout(60000);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply *reply = EngineClient::network().get(request);
    InstallerSink *writer = sink.get();
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [writer, reply] { writer->take(reply); });
    co_await reply;
    // Picks up whatever arrived after the last readyRead; an empty read does nothing.
    writer->take(reply);
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->deleteLater();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError || !status.isValid() || status.toInt() != 200 || sink->writeFailed)
        co_return std::nullopt;
    // toHex gives lower-case digits and the comparison is exact, so the release's digest has to be
    // lower-case to match.
    if (QString::fromLatin1(sink->hash.result().toHex()) != *release.sha256)
        co_return std::nullopt;
    // Flushing first makes a failed write of buffered bytes show up before an earlier file is
    // replaced.
    if (!sink->file.flush() || !destinationReplaceable(destination))
        co_return std::nullopt;
    // Readable, never executable.
    sink->file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                              | QFileDevice::ReadOther);
    sink->file.close();
    // One step from the temporary name to the real one, replacing an earlier file of that name.
    if (std::rename(QFile::encodeName(sink->file.fileName()).constData(), QFile::encodeName(destination).constData()) != 0)
        co_return std::nullopt;
    // After the rename the file must outlive the sink, so the sink gives up removing it.
    sink->file.setAutoRemove(false);

    const QUrl saved = QUrl::fromLocalFile(destination);
    QDesktopServices::openUrl(saved);
    co_return saved;
}
