/*
 * Supplies web addresses that are compiled in as macros. The update, download, guide and bug
 * report addresses give way to an environment variable, and a function-local static fixes the
 * choice at the first call, so changing the variable later has no effect. The publishing address
 * and domain come straight from the build.
 */
#include "core/MakerServices.h"

#include "core/BuildInfo.h"

QUrl MakerServices::configured(const char *variable, const char *builtIn)
{
    // A variable that is set but empty counts as unset, so the built-in address answers.
    const QString value = qEnvironmentVariable(variable);
    return QUrl(value.isEmpty() ? QString::fromUtf8(builtIn) : value);
}

QUrl MakerServices::appcastURL()
{
    static const QUrl url = configured("KORIMBEL_APPCAST_URL", KORIMBEL_APPCAST_ADDRESS);
    return url;
}

QUrl MakerServices::ollamaDownloadPageURL()
{
    static const QUrl url = configured("KORIMBEL_OLLAMA_DOWNLOAD_URL", KORIMBEL_OLLAMA_DOWNLOAD_ADDRESS);
    return url;
}

QUrl MakerServices::setupGuidePageURL()
{
    static const QUrl url = configured("KORIMBEL_SETUP_GUIDE_URL", KORIMBEL_SETUP_GUIDE_ADDRESS);
    return url;
}

QUrl MakerServices::downloadPageURL()
{
    static const QUrl url = configured("KORIMBEL_DOWNLOAD_PAGE_URL", KORIMBEL_DOWNLOAD_PAGE_ADDRESS);
    return url;
}

QString MakerServices::bugReportBaseAddress()
{
    static const QString address = [] {
        const QString value = qEnvironmentVariable("KORIMBEL_BUG_REPORT_URL");
        return value.isEmpty() ? QStringLiteral(KORIMBEL_BUG_REPORT_ADDRESS) : value;
    }();
    return address;
}

QString MakerServices::builtInPublishServerURL()
{
    return QStringLiteral(KORIMBEL_PUBLISH_ADDRESS);
}

QString MakerServices::publishingDomain()
{
    return QStringLiteral(KORIMBEL_PUBLISH_DOMAIN);
}
