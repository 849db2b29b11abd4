#pragma once

#include <QString>
#include <QCoroTask>

#include <chrono>

// The outcome of one report, as the user is told: whether it was sent, and one sentence.
struct BugReportOutcome {
    bool sent = false;
    QString text;

    friend bool operator==(const BugReportOutcome &, const BugReportOutcome &) = default;
};

// The report service's reply {"ok": Bool, "message": String}; none when the body is not exactly that.
struct BugReportReply {
    bool ok = false;
    QString message;

    static std::optional<BugReportReply> fromJson(const QByteArray &body);
};

namespace BugReportService {

// The report address for a base address: base + "/api/bug-report". None unless the base is https,
// or http to this machine (tests), with a host.
std::optional<QUrl> reportURL(const QString &baseAddress);

} // namespace BugReportService

// Sends one report to the maker's report service (MakerServices::bugReportBaseAddress() unless a
// base address is given). Never throws: every failure is a false flag and a sentence.
QCoro::Task<BugReportOutcome> sendBugReport(QString message, QString email, QString context, QString baseAddress = {},
                                            std::chrono::milliseconds timeout = std::chrono::seconds(60));
