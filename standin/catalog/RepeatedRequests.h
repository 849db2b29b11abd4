#pragma once

#include "http/Reply.h"
#include "http/Request.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>

class Catalog;

// The one rule for write requests that come with an Idempotency-Key, in front of every write route
// (Router): a request whose key the catalog keeps an answer for (KeptAnswers) gets that answer and
// is not handled again; the key with another request is refused with 422; a repeat that comes while
// the first is still being handled waits for it, and then is answered as one that came after it.
// Otherwise the route handles it with the key in Request::writeKey and keeps a 2xx answer under it
// in the write that makes its change. Once the answer is ready, a 2xx answer must be the one kept:
// a route that answers 2xx without keeping it is a fault of the engine, told on its standard error
// (and answered 500 in builds with the tests, so that the test that drove it fails).
// A key that names a library (core/LibraryTag.h) other than the one served is refused with 409
// before anything else: it was made for a request to that library, and a repeat of it reaching this
// one must change nothing here.
// Lives on the HTTP thread; `catalog` is that thread's connection.
class RepeatedRequests : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<Reply(const Request &)>;

    // `library`: the path of the library served, as the engine reports it; none: the library a key
    // names is not looked at. `secret`: the library's, for the requests' fingerprints
    // (KeptAnswers::librarySecret); none: one for the life of the process.
    explicit RepeatedRequests(Catalog *catalog, const QString &library = QString(), const QByteArray &secret = QByteArray(),
                              QObject *parent = nullptr);

    // Answers the write request with the route's handler under the rule above.
    Reply answer(const Request &request, const Handler &handler);

    // Requests whose answer is still to come.
    int inFlight() const { return int(m_inFlight.size()); }

private:
    struct Handling
    {
        QByteArray fingerprint;
        std::shared_ptr<QPromise<bool>> done;
    };
    // Follows a pending answer to the end, then settles it; the key is let go with the last of
    // `letGo`.
    Reply follow(const WriteKeyPtr &key, Reply reply, const std::shared_ptr<void> &letGo);
    Reply settle(const WriteKeyPtr &key, Reply reply);
    Reply fault(const WriteKeyPtr &key, Reply reply, const QString &what);

    // Reads the number of each key the catalog keeps an answer for.
    void readKeptKeys();
    // Notes the key's number once its answer was kept.
    void noteKept(size_t hash, const WriteKey &key);

    Catalog *m_catalog;
    QString m_library;
    QByteArray m_libraryTag;
    QByteArray m_secret;
    QHash<QString, Handling> m_inFlight;
    // The number of each key whose answer was kept, by the key's hash: read at start, and noted as
    // answers are kept. The catalog has no index of keys (KeptAnswers): a key not here is new.
    QHash<size_t, qint64> m_kept;
    qint64 m_lastSeq = 0; // the highest number a key was given
};
