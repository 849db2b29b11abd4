#pragma once

#include <QString>

// The question whether to download a vision model before a pass can run.
struct ModelDownloadPrompt {
    QString model;
    QString sizeText;

    friend bool operator==(const ModelDownloadPrompt &, const ModelDownloadPrompt &) = default;
};
