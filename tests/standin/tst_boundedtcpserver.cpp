// The stand-in's listening socket: accepted connections send without Nagle's delay.

#include "BoundedTcpServer.h"

#include "support/TestMain.h"

#include <QTcpSocket>
#include <QtTest>

class BoundedTcpServerTest : public QObject {
    Q_OBJECT
private slots:
    void acceptedConnectionsSendAtOnce()
    {
        BoundedTcpServer server(1024, QByteArrayLiteral("{}"));
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 30000);
        QTcpSocket *accepted = server.nextPendingConnection();
        QVERIFY(accepted);
        QCOMPARE(accepted->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
    }
};

KORIMBEL_TEST_MAIN(BoundedTcpServerTest)
#include "tst_boundedtcpserver.moc"
