// Memory of the stand-in engine while many clients upload at once and none finishes: each of 12
// connections sends the head of a request of almost 32 MiB and 31 MiB of its body, then waits. The
// engine holds at most two such requests (64 MiB and their heads) together and answers the other
// connections 503 at once; the figures are the engine's resident memory before, at the peak and
// after the connections went.
// Usage: bench_standin_uploads [CONNECTIONS]   (default 12)

#include "BenchEngine.h"
#include "BenchMemory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int connections = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 12;
    QTemporaryDir dir;
    bench::Engine engine(dir.filePath(QStringLiteral("Uploads.korimbel")));
    if (!engine.start()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    const double before = statusMegabytes("VmRSS:", engine.processId());
    constexpr qint64 bodyBytes = qint64(32) * 1024 * 1024 - 1;
    constexpr qint64 sentBytes = qint64(31) * 1024 * 1024;
    const QByteArray chunk(1024 * 1024, 'x');
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < connections; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, engine.port());
        if (!socket->waitForConnected(5000)) {
            std::fprintf(stderr, "connection %d failed\n", i);
            return 1;
        }
        socket->write("POST /api/albums HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
                      + QByteArray::number(bodyBytes) + "\r\n\r\n");
        for (qint64 sent = 0; sent < sentBytes; sent += chunk.size())
            socket->write(chunk);
        sockets.push_back(std::move(socket));
    }
    // Until every connection has sent what it could: the refused ones are read and dropped.
    QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired()) {
        bool pending = false;
        for (const auto &socket : sockets) {
            socket->waitForBytesWritten(10);
            pending |= socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState;
        }
        if (!pending)
            break;
    }
    QThread::msleep(500); // the engine reads what the last chunks brought
    QCoreApplication::processEvents();
    int refused = 0;
    for (const auto &socket : sockets) {
        socket->waitForReadyRead(100);
        refused += socket->readAll().startsWith("HTTP/1.1 503") ? 1 : 0;
    }
    const double peak = statusMegabytes("VmHWM:", engine.processId());
    const double holding = statusMegabytes("VmRSS:", engine.processId());
    sockets.clear();
    QThread::msleep(1000);
    engine.request("GET", QStringLiteral("healthz"));
    const double after = statusMegabytes("VmRSS:", engine.processId());
    std::printf("%d unfinished uploads of %lld MiB: %d answered 503\n", connections, sentBytes / (1024 * 1024), refused);
    std::printf("engine resident memory: %.0f MB before, %.0f MB while they wait (peak %.0f MB), %.0f MB after they went\n",
                before, holding, peak, after);
    return 0;
}
