#include "views/settings/ReleaseNote.h"

#include "core/AppVersion.h"

const QList<ReleaseNote> &ReleaseNote::all()
{
    using Kind = Change::Kind;
    static const QList<ReleaseNote> notes = {
        {QStringLiteral("12"),
         QStringLiteral("0.1.0"),
         QStringLiteral("Reliability fixes"),
         {
             {Kind::fix, QStringLiteral("Cull mode no longer shows a thumbnail that doesn't match the full-size photo you "
                                        "preview.")},
             {Kind::fix, QStringLiteral("Creating a new library while one is open now switches to it cleanly, instead of "
                                        "keeping the previous library's collections and photos.")},
             {Kind::fix, QStringLiteral("Sorting now works everywhere, including All Photos and the duplicate Groups view.")},
             {Kind::fix, QStringLiteral("The app no longer drops its connection to the engine while it's busy working.")},
             {Kind::thanks, QStringLiteral("Thank you, Mira Okafor, for testing this build and for all your feedback.")},
         }},
    };
    return notes;
}

QString ReleaseNote::currentBuild()
{
    const QString build = AppVersion::buildText();
    return build == u"?" ? QString() : build;
}

std::optional<ReleaseNote> ReleaseNote::note(const QString &forBuild)
{
    for (const ReleaseNote &note : all())
        if (note.build == forBuild)
            return note;
    return std::nullopt;
}

QString ReleaseNote::symbol(Change::Kind kind)
{
    switch (kind) {
    case Change::Kind::improvement:
        return QStringLiteral("star.fill");
    case Change::Kind::fix:
        return QStringLiteral("wrench.and.screwdriver.fill");
    case Change::Kind::thanks:
        return QStringLiteral("hand.thumbsup.fill");
    }
    return {};
}

QString ReleaseNote::colourName(Change::Kind kind)
{
    switch (kind) {
    case Change::Kind::improvement:
        return QStringLiteral("yellow");
    case Change::Kind::fix:
        return QStringLiteral("blue");
    case Change::Kind::thanks:
        return QStringLiteral("pink");
    }
    return {};
}

QString ReleaseNote::label(Change::Kind kind)
{
    switch (kind) {
    case Change::Kind::improvement:
        return QStringLiteral("New");
    case Change::Kind::fix:
        return QStringLiteral("Fix");
    case Change::Kind::thanks:
        return QStringLiteral("Thanks");
    }
    return {};
}
