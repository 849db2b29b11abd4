// The stand-in's listening socket: accepted connections send without Nagle's delay, and the
// requests not yet read in full share one budget over every connection.

#include "BoundedTcpServer.h"

#include "support/TestMain.h"

#include <QTcpSocket>
#include <QtTest>

namespace {

// Accepts every connection and reads what it sends, as the HTTP server does.
void readEverything(BoundedTcpServer &server, QList<QTcpSocket *> *accepted)
{
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, accepted] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            accepted->append(socket);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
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
        BoundedTcpServer server(1024, std::make_shared<UploadBudget>(4096), {"{}", "{}"});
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
        const auto budget = std::make_shared<UploadBudget>(1500);
        BoundedTcpServer server(1000, budget, {R"({"error":"large"})", R"({"error":"busy"})"});
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket *> accepted;
        readEverything(server, &accepted);

        // Each request is within its own limit; together they would pass the budget.
        QTcpSocket first;
        connectTo(first, server);
        first.write(QByteArray(800, 'a'));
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

        // A request read in full gives its share back, and so does a connection that goes with a
        // request unfinished; then the budget takes new requests again.
        QCOMPARE(accepted.size(), 2);
        BoundedTcpServer::requestHandled(accepted.first());
        QCOMPARE(budget->held(), qint64(0));
        first.write(QByteArray(600, 'c'));
        QTRY_COMPARE_WITH_TIMEOUT(budget->held(), qint64(600), 30000);
        first.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(budget->held(), qint64(0), 30000);
        QTcpSocket third;
        connectTo(third, server);
        third.write(QByteArray(900, 'd'));
        QTRY_COMPARE_WITH_TIMEOUT(budget->held(), qint64(900), 30000);
        QCOMPARE(third.bytesAvailable(), qint64(0));

        // One request past its own limit is refused as too large, whatever the budget holds.
        third.write(QByteArray(200, 'e'));
        QTRY_VERIFY_WITH_TIMEOUT(third.bytesAvailable() > 0, 30000);
        QVERIFY(third.readAll().startsWith("HTTP/1.1 413 "));
    }
};

KORIMBEL_TEST_MAIN(BoundedTcpServerTest)
#include "tst_boundedtcpserver.moc"
