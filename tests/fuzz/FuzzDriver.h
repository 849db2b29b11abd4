#pragma once

#include "FuzzTarget.h"

#include <QFile>
#include <QString>

#include <memory>

// Runs a target: first every corpus input unchanged (the regression cases), then mutated inputs
// until the number of inputs or the time is used up. A fault, a sanitizer report, a signal or an
// input that runs past the target's time limit writes the input to a file in the artifact folder;
// an input that ends the process any other way is left in "current-<target>" there.
struct FuzzOptions {
    QString target;
    QString corpusDir;
    QString artifactDir = QStringLiteral(".");
    quint64 seed = 1;
    qint64 runs = -1;       // -1: no limit of its own
    double seconds = 5;     // 0: no limit of its own
    qsizetype maxLength = 1 << 20;
};

class FuzzDriver {
public:
    FuzzDriver(FuzzOptions options, std::unique_ptr<FuzzTarget> target);
    // The process exit code: 0 when nothing went wrong.
    int run();

private:
    struct Input {
        QString selector;
        QByteArray payload;
    };
    static Input split(const QByteArray &input);
    static QByteArray join(const Input &input);
    bool loadCorpus(QString *message);
    bool runOne(const Input &input, const QString &origin);
    void saveArtifact(const QString &kind, const QByteArray &input) const;

    FuzzOptions m_options;
    std::unique_ptr<FuzzTarget> m_target;
    QList<Input> m_corpus;
    QFile m_current; // the input being run, "current-<target>" in the artifact folder
};
