#pragma once

// An engine stand-in for the view benchmarks, on a thread of its own: it answers every
// "api/images/<id>/cache?w=<width>" with a real JPEG of that width (made once per width), so the
// thumbnail loader downloads and decodes what it would from the engine.

#include <QBuffer>
#include <QHash>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QUrlQuery>

#include <atomic>

class BenchPreviewServer : public QThread {
public:
    ~BenchPreviewServer() override
    {
        quit();
        wait();
    }

    // Starts the server and returns its port (0 when it cannot listen).
    quint16 begin()
    {
        start();
        m_ready.acquire();
        return m_port;
    }

    int served() const { return m_served.load(); }

    // A photo-like JPEG: gradients and shapes, so it compresses like a picture, not a flat fill.
    static QByteArray jpeg(int width)
    {
        const int height = std::max(1, width * 2 / 3);
        QImage image(width, height, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 0, height);
        sky.setColorAt(0, QColor(70, 120, 190));
        sky.setColorAt(1, QColor(230, 200, 150));
        painter.fillRect(image.rect(), sky);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 40; ++i) {
            painter.setBrush(QColor::fromHsv((i * 37) % 360, 120, 160 + (i * 13) % 90));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPointF((i * 97) % width, height / 2.0 + ((i * 53) % height) / 3.0), width / 12.0,
                                height / 10.0);
        }
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 85);
        return bytes;
    }

protected:
    void run() override
    {
        QHttpServer server;
        QHash<int, QByteArray> byWidth;
        server.route(QStringLiteral("/api/images/<arg>/cache"), [&](const QString &, const QHttpServerRequest &request) {
            const int width = std::clamp(QUrlQuery(request.url()).queryItemValue(QStringLiteral("w")).toInt(), 16, 4096);
            auto it = byWidth.find(width);
            if (it == byWidth.end())
                it = byWidth.insert(width, jpeg(width));
            ++m_served;
            return QHttpServerResponse(QByteArrayLiteral("image/jpeg"), *it);
        });
        m_port = server.listen(QHostAddress::LocalHost, 0);
        m_ready.release();
        exec();
    }

private:
    QSemaphore m_ready;
    quint16 m_port = 0;
    std::atomic<int> m_served{0};
};
