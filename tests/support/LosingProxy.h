#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <QUrl>

class QHttpServerRequest;
class QTcpSocket;

// An HTTP proxy of the tests' own between the application's link and an engine, on 127.0.0.1 (random
// port): every request goes on to the engine as it came, and the engine's answer back, each recorded.
// It loses the first answer of every write request that carries an Idempotency-Key: the engine has
// applied the request and answered, and the proxy closes the connection to the client before any of
// the answer's head has passed, as a dropped Wi-Fi or a proxy's timeout does. Qt then sends the
// request again, body and all, and that answer passes. It can lose more answers under each key (so
// that every one of Qt's own repeats is lost as well), and cut an answer off after its head in place
// of closing before it.
class LosingProxy : public QAbstractHttpServer {
    Q_OBJECT
public:
    // One request and the engine's answer to it.
    struct Exchange {
        QByteArray method;
        QString path; // without the leading "/", still percent-encoded
        QByteArray key; // the Idempotency-Key as sent; empty when there was none
        QByteArray body;
        int status = -1; // -1: the engine gave no answer
        QByteArray answer;
        bool lost = false; // the client never saw the answer
        quint64 serial = 0;
    };

    explicit LosingProxy(QUrl engine, QObject *parent = nullptr);

    QUrl baseURL() const; // "http://127.0.0.1:<port>/"
    // Whether first answers are lost (from the start: yes).
    void setLosing(bool losing) { m_losing = losing; }
    // How many answers under each key are lost (from the start: 1).
    void setLosses(int losses) { m_losses = losses; }
    // Whether a lost answer passes its head and half its body before the connection closes (from
    // the start: no, nothing of it passes).
    void setCutting(bool cutting) { m_cutting = cutting; }

    const QList<Exchange> &exchanges() const { return m_exchanges; }
    void clear() { m_exchanges.clear(); }
    // The writes (any method but GET) that came without a key.
    QList<Exchange> writesWithoutKey() const;

signals:
    // An answer was lost: the engine had answered the exchange.
    void answerLost(const LosingProxy::Exchange &exchange);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    QUrl m_engine;
    quint16 m_port = 0;
    bool m_losing = true;
    int m_losses = 1;
    bool m_cutting = false;
    QNetworkAccessManager m_network;
    QList<Exchange> m_exchanges;
    quint64 m_serial = 0;
};
