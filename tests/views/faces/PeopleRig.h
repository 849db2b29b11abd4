#pragma once

// A store on a fake engine for the people views, and small builders of persons and pictures.

#include "engine/WireCoding.h"
#include "engine/models/Person.h"
#include "store/StoreFixture.h"
#include "support/FakeEngine.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QPainter>

namespace people {

inline Person person(qint64 id, const QString &name = {}, qint64 count = 1, const QString &kind = QStringLiteral("human"))
{
    Person p;
    p.id = id;
    p.name = name;
    p.kind = kind;
    p.count = count;
    p.coverFaceId = id * 10;
    p.coverFileId = id;
    p.coverBbox = {0.4, 0.3, 0.2, 0.2};
    return p;
}

inline QJsonArray list(const QList<Person> &persons)
{
    QJsonArray array;
    for (const Person &p : persons)
        array.append(wire::encodeObject(p));
    return array;
}

inline FakeResponse personsReply(const QList<Person> &persons)
{
    return FakeResponse::json(QJsonObject{{QStringLiteral("persons"), list(persons)}});
}

inline FakeResponse suggestionsReply(const QList<Person> &persons)
{
    return FakeResponse::json(QJsonObject{{QStringLiteral("suggestions"), list(persons)}});
}

// A JPEG of the size, one colour per quarter, so a cut shows where it came from.
inline QByteArray jpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, Qt::red);
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, Qt::green);
    painter.fillRect(0, height / 2, width / 2, height - height / 2, Qt::blue);
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Qt::yellow);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// Every photo's cached preview is a 200 × 100 picture; requests are recorded by the fake.
struct Rig {
    FakeEngine fake;
    testing::StoreFixture fixture{&fake};
    std::unique_ptr<LibraryStore> store = fixture.makeStore();

    Rig()
    {
        fake.setFallback(FakeResponse::empty(204));
        const QByteArray picture = jpeg(200, 100);
        fake.onPrefix("GET", QStringLiteral("api/images/"), [picture](const RecordedRequest &) {
            return FakeResponse::raw(picture, 200, "image/jpeg");
        });
    }
    ~Rig() { fake.waitForQuiet(); }

    int previewRequests() const
    {
        int n = 0;
        for (const RecordedRequest &r : fake.requests())
            n += r.method == "GET" && r.path.startsWith(QLatin1String("api/images/")) && r.path.endsWith(QLatin1String("/cache"));
        return n;
    }

    // "METHOD path body" of every request but the previews and the throttle reports, in order. The
    // store reports the application active whenever the window system says so, which a loaded
    // machine can do at any point of a test.
    QStringList sent() const
    {
        QStringList lines;
        for (const RecordedRequest &r : fake.requests()) {
            if (r.path.endsWith(QLatin1String("/cache")) || r.path == u"api/throttle")
                continue;
            QString line = QString::fromLatin1(r.method) + u' ' + r.path;
            if (r.hasQuery)
                line += u'?' + r.rawQuery;
            if (!r.body.isEmpty())
                line += u' ' + QString::fromUtf8(r.body);
            lines.append(line);
        }
        return lines;
    }
};

} // namespace people
