#pragma once

// A store of its own on a fake engine that keeps one settings document: GET answers it, PUT stores
// the body whole and answers what it stored. Each route can be made to fail.

#include "store/StoreFixture.h"
#include "support/Await.h"
#include "support/FakeEngine.h"

#include <QJsonObject>

namespace testing {

// The engine's document, with a key this program does not know at the top and inside each part.
inline QJsonObject engineSettingsDocument()
{
    return QJsonObject{
        {"name", "Trip"},
        {"backup_enabled", true},
        {"backup_dir", "/backups"},
        {"backup_interval_minutes", 120},
        {"backup_keep", 9},
        {"theme", "youth baseball"},
        {"checks",
         QJsonObject{{"sharpness", true}, {"exposure", false}, {"noise", true}, {"motion_blur", false}, {"faces", true},
                     {"aesthetic", false}, {"semantic", true}, {"duplicates", false}, {"horizon", true}}},
        {"external_ai", QJsonObject{{"enabled", true}, {"provider", "openai"}, {"model", "gpt"}, {"region", "eu"}}},
        {"watch_folders", QJsonArray{"/photos"}},
    };
}

struct SettingsRig {
    FakeEngine fake;
    StoreFixture fixture{&fake};
    std::unique_ptr<LibraryStore> store = fixture.makeStore();
    QJsonObject document = engineSettingsDocument();
    bool readFails = false;
    bool writeFails = false;
    int readsBeforeFailing = -1; // reads that still succeed once readFails is set; -1: none
    std::chrono::milliseconds writeDelay{0};

    SettingsRig()
    {
        fake.setFallback(FakeResponse::empty(204));
        fake.on("GET", QStringLiteral("api/settings"), [this](const RecordedRequest &) {
            if (readFails) {
                if (readsBeforeFailing == 0)
                    return FakeResponse::error(QStringLiteral("engine busy"), 500);
                if (readsBeforeFailing > 0)
                    --readsBeforeFailing;
                else
                    return FakeResponse::error(QStringLiteral("engine busy"), 500);
            }
            return FakeResponse::json(document);
        });
        fake.on("PUT", QStringLiteral("api/settings"), [this](const RecordedRequest &request) {
            if (writeFails)
                return FakeResponse::error(QStringLiteral("disk full"), 500).after(writeDelay);
            document = request.json();
            return FakeResponse::json(document).after(writeDelay);
        });
    }
    ~SettingsRig() { fake.waitForQuiet(); }

    Defaults &defaults() { return *fixture.defaults; }
    int writes() const { return fake.count("PUT", QStringLiteral("api/settings")); }
    QJsonObject lastWrite() const { return fake.requestsTo("PUT", QStringLiteral("api/settings")).last().json(); }
};

} // namespace testing
