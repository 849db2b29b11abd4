#pragma once

#include "support/FakeEngine.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

// A scripted Ollama on 127.0.0.1 for tests of the stand-in engine's local AI: its version, its
// installed models, loading and captioning with /api/generate (Ollama's own 404 text for a model
// it lacks, a 400 for an image that is no picture), and downloads with /api/pull as a stream of progress lines. While `down` it answers
// nothing, as a stopped Ollama.
class FakeOllama {
public:
    FakeOllama();

    FakeEngine &server() { return m_server; }
    // The value for OLLAMA_HOST: "127.0.0.1:<port>".
    QString host() const;

    bool down = false;
    QStringList models;                 // installed, with their tags
    QStringList pullFailures;           // models whose download fails with an error line
    QString caption = QStringLiteral("a red bicycle leaning on a garden wall");
    double rating = 4;
    QString reason = QStringLiteral("sharp and well framed");
    QStringList flags{QStringLiteral("tilted")};
    // When set, every caption is held until the gate opens: a model that takes as long as the test wants.
    QPointer<AnswerGate> captionGate;

    // Ollama's text for a model it does not have.
    static QString missingModelText(const QString &model);
    // The generate requests that carried an image.
    int captionsWritten() const { return m_captions; }
    // Images that were no picture (neither JPEG nor PNG), refused as Ollama refuses them.
    int unreadableImages() const { return m_unreadable; }

private:
    FakeResponse answerGenerate(const RecordedRequest &request);
    FakeResponse answerPull(const RecordedRequest &request);

    FakeEngine m_server;
    int m_captions = 0;
    int m_unreadable = 0;
};
