#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Talks to Ollama over its HTTP interface, synchronously: for worker threads only, never the
// HTTP thread. Only a loopback address is ever asked.
class OllamaClient
{
public:
    struct Answer
    {
        int status = -1; // -1: no HTTP answer
        QByteArray body;
        bool ok() const { return status >= 200 && status <= 299; }
        // Ollama's {"error": ...} text, else a description of the status.
        QString errorText() const;
    };

    // OLLAMA_HOST's forms ("127.0.0.1:11434", "http://localhost:11434", "[::1]:11434", "localhost");
    // none for anything that is not a loopback address.
    static std::optional<QUrl> baseURL(const QString &host);
    // Whether the `ollama` program is on the PATH.
    static bool installedOnPath();

    explicit OllamaClient(const QString &host);

    bool usable() const { return m_base.has_value(); }
    // "/api/version" answers.
    bool running() const;
    Answer get(const QString &path, int timeoutMs = 5000) const;
    Answer post(const QString &path, const QJsonObject &body, int timeoutMs = 60000) const;
    // A streamed POST: each JSON line goes to `line`, which answers false to stop reading.
    Answer postStreaming(const QString &path, const QJsonObject &body, const std::function<bool(const QJsonObject &)> &line,
                         int idleTimeoutMs = 120000) const;

    // The text of a refusal when Ollama cannot be used at all.
    QString unavailableText() const;

private:
    std::optional<QUrl> m_base;
    QString m_host;
};
