#pragma once

#include <QString>
#include <QUrl>

// The maker's web addresses. Each is a setting of the build (a CMake cache value) that an
// environment variable of ours replaces when set (tests, staging); read once per process.
class MakerServices {
public:
    // The update feed document. KORIMBEL_APPCAST_URL.
    static QUrl appcastURL();
    // Ollama's download page for this platform. KORIMBEL_OLLAMA_DOWNLOAD_URL.
    static QUrl ollamaDownloadPageURL();
    // The maker's step-by-step guide to setting up Ollama for this application.
    // KORIMBEL_SETUP_GUIDE_URL.
    static QUrl setupGuidePageURL();
    // The page where the application can be downloaded by hand. KORIMBEL_DOWNLOAD_PAGE_URL.
    static QUrl downloadPageURL();
    // The bug report service's base address, without a trailing slash. KORIMBEL_BUG_REPORT_URL.
    static QString bugReportBaseAddress();

    // The web publishing service's built-in base address; the publishing settings and
    // KORIMBEL_PUBLISH_URL come before it (LibraryStore::publishServerURL).
    static QString builtInPublishServerURL();
    // The domain under which the publishing service serves galleries ("<subdomain>.<domain>").
    static QString publishingDomain();

    // The address in the variable when it is set, else the built-in one.
    static QUrl configured(const char *variable, const char *builtIn);
};
