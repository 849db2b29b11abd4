#pragma once

#include "engine/WireCoding.h"

// A photo an export or a backup did not write into its folder, and why ("missing from disk", a
// name the drive refuses, the drive gone); identified by its place in the job's list.
struct NotWrittenPhoto {
    QString name;   // the photo's file name
    QString reason;

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(NotWrittenPhoto, name), WIRE_FIELD(NotWrittenPhoto, reason)};
    }
    WIRE_EQUALITY(NotWrittenPhoto)
    WIRE_HASHING(NotWrittenPhoto)
};
