#pragma once

#include <QList>
#include <QString>

#include <optional>

// One build's release notes, as the application carries them.
struct ReleaseNote {
    struct Change {
        enum class Kind { improvement, fix, thanks };
        Kind kind = Kind::improvement;
        QString text; // also its identity within one note

        friend bool operator==(const Change &, const Change &) = default;
    };

    QString build; // compared as text with the running build
    QString version;
    std::optional<QString> headline;
    QList<Change> changes;

    friend bool operator==(const ReleaseNote &, const ReleaseNote &) = default;

    // The built-in notes.
    static const QList<ReleaseNote> &all();
    // The running build as text; empty when the application has none.
    static QString currentBuild();
    // The first built-in note of exactly that build.
    static std::optional<ReleaseNote> note(const QString &forBuild);

    // How a kind of change is marked: symbol, colour and spoken label.
    static QString symbol(Change::Kind kind);
    static QString colourName(Change::Kind kind);
    static QString label(Change::Kind kind);
};
