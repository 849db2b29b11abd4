/*
 * Carries the result of a check as a kind and the detail that kind needs. The static makers give
 * unused fields the same default values, so the member-by-member comparison depends only on the
 * kind and its own detail.
 */
#pragma once

#include "store/OllamaSetupReason.h"

#include <QString>

// What one readiness check before an AI pass found.
struct VisionCheckOutcome {
    enum class Kind { needsSetup, needsDownload, failed, ready };

    Kind kind = Kind::ready;
    OllamaSetupReason reason = OllamaSetupReason::notInstalled; // needsSetup
    QString model;                                               // needsDownload
    QString message;                                             // failed

    // The braces fill the members in declaration order, so reordering the fields means changing
    // the makers too.
    static VisionCheckOutcome needsSetup(OllamaSetupReason reason) { return {Kind::needsSetup, reason, {}, {}}; }
    static VisionCheckOutcome needsDownload(QString model)
    {
        return {Kind::needsDownload, OllamaSetupReason::notInstalled, std::move(model), {}};
    }
    static VisionCheckOutcome failed(QString message)
    {
        return {Kind::failed, OllamaSetupReason::notInstalled, {}, std::move(message)};
    }
    static VisionCheckOutcome ready() { return {}; }

    friend bool operator==(const VisionCheckOutcome &, const VisionCheckOutcome &) = default;
};
