// The stand-in's listening socket: accepted connections send without Nagle's delay, and the
// requests not yet read in full share one budget over every connection.

#include "http/BoundedTcpServer.h"

#include "support/TestMain.h"

#include <QTcpSocket>
#include <QtTest>

namespace {

// Accepts every connection and reads what it sends, as the HTTP server does (which reads nothing
// more of a refused connection); `read` counts the bytes read of each.
void readEverything(BoundedTcpServer &server, QList<QTcpSocket *> *accepted, QHash<QTcpSocket *, qint64> *read)
{
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, accepted, read] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            accepted->append(socket);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, read] { (*read)[socket] += socket->readAll().size(); });
        }
    });
}

void connectTo(QTcpSocket &client, const BoundedTcpServer &server)
{
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
}

} // namespace

class BoundedTcpServerTest : public QObject {
    Q_OBJECT
private slots:
    void acceptedConnectionsSendAtOnce()
    {
        BoundedTcpServer server(1024, std::make_shared<UploadBudget>(4096, 0), {"{}", "{}"});
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 30000);
        QTcpSocket *accepted = server.nextPendingConnection();
        QVERIFY(accepted);
        QCOMPARE(accepted->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
    }

    void unfinishedRequestsShareOneBudget()
    {
        // 1,400 bytes together, beyond the first 100 of each request.
        const auto budget = std::make_shared<UploadBudget>(1400, 100);
        BoundedTcpServer server(1000, budget, {R"({"error":"large"})", R"({"error":"busy"})"});
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket *> accepted;
        QHash<QTcpSocket *, qint64> read;
        readEverything(server, &accepted, &read);

        // Each request is within its own limit; together they would pass the budget.
        QTcpSocket first;
        connectTo(first, server);
        first.write(QByteArray(900, 'a'));
        QTRY_COMPARE_WITH_TIMEOUT(budget->held(), qint64(800), 30000);
        QTcpSocket second;
        connectTo(second, server);
        second.write(QByteArray(800, 'b'));
        QTRY_VERIFY_WITH_TIMEOUT(second.bytesAvailable() > 0, 30000);
        const QByteArray refused = second.readAll();
        QVERIFY2(refused.startsWith("HTTP/1.1 503 ") && refused.endsWith(R"({"error":"busy"})"), refused.constData());
        QVERIFY(budget->held() <= budget->max());
        // A refused connection gives its share back when it goes.
        second.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(budget->held(), qint64(800), 30000);

        // A small request is never held up by large ones.
        QTcpSocket small;
        connectTo(small, server);
        first.write(QByteArray(100, 'a'));
        QTRY_COMPARE_WITH_TIMEOUT(budget->held(), qint64(900), 30000);
        small.write(QByteArray(100, 's'));
        QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), qsizetype(3), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(read.value(accepted.last()), qint64(100), 30000);
        QCOMPARE(budget->held(), qint64(900));

        // A request read in full gives its share back, and so does a connection that goes with a
        // request unfinished; then the budget takes new requests again.
        BoundedTcpServer::requestHandled(accepted.first());
        QCOMPARE(budget->held(), qint64(0));
        first.write(QByteArray(700, 'c'));
        QTRY_COMPARE_WITH_TIMEOUT(budget->held(), qint64(600), 30000);
        first.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(budget->held(), qint64(0), 30000);
        QTcpSocket third;
        connectTo(third, server);
        third.write(QByteArray(1000, 'd'));
        QTRY_COMPARE_WITH_TIMEOUT(budget->held(), qint64(900), 30000);
        QCOMPARE(third.bytesAvailable(), qint64(0));

        // One request past its own limit is refused as too large, whatever the budget holds.
        third.write(QByteArray(1, 'e'));
        QTRY_VERIFY_WITH_TIMEOUT(third.bytesAvailable() > 0, 30000);
        QVERIFY(third.readAll().startsWith("HTTP/1.1 413 "));
    }
};

KORIMBEL_TEST_MAIN(BoundedTcpServerTest)
#include "tst_boundedtcpserver.moc"
