/*
 * Carries the release notes built into the application and finds the one for a given build. The
 * running build's text from currentBuild() is meant as the argument of note(), which searches the
 * list of all(); the remaining functions map a kind of change to how it is presented. Nothing here
 * changes after the list is first built.
 */
#include "views/settings/ReleaseNote.h"

#include "core/AppVersion.h"

const QList<ReleaseNote> &ReleaseNote::all()
{
    using Kind = Change::Kind;
    // Built on the first call and kept until the process ends, so the reference handed out stays
    // valid and callers need no copy.
    static const QList<ReleaseNote> notes = {
        {QStringLiteral("12"),
         QStringLiteral("0.1.0"),
         QStringLiteral("Reliability fixes"),
         {
             // Each line is true of this build; the thanks names nobody.
             {Kind::fix, QStringLiteral("Moving rejects to the Trash acts only on the collection you confirmed: picking "
                                        "another collection or library before the files move stops it.")},
             {Kind::fix, QStringLiteral("A photo list that can't be loaded now says so, with the reason and Try Again, "
                                        "instead of looking empty; it loads by itself once the engine answers again.")},
             {Kind::fix, QStringLiteral("Thumbnails that failed while the engine was restarting load again as soon as it "
                                        "answers.")},
             {Kind::fix, QStringLiteral("Quitting while a backup or a model download is under way no longer crashes the app.")},
             {Kind::fix, QStringLiteral("The grid shows the photos you are deciding after every change of the list: a photo "
                                        "you reject no longer leaves its tile behind, and a new photo never shows the picture "
                                        "of one moved to the Trash.")},
             {Kind::thanks, QStringLiteral("Thank you for trying Korimbel.")},
         }},
    };
    return notes;
}

QString ReleaseNote::currentBuild()
{
    // "?" stands for an unknown build and becomes an empty string, so callers test isEmpty() and
    // never see the mark itself.
    const QString build = AppVersion::buildText();
    return build == u"?" ? QString() : build;
}

std::optional<ReleaseNote> ReleaseNote::note(const QString &forBuild)
{
    // The match is on the exact text: "12" finds the note above, while "012" or an empty build
    // finds none. The caller gets a copy of the note.
    for (const ReleaseNote &note : all())
        if (note.build == forBuild)
            return note;
    return std::nullopt;
}

QString ReleaseNote::symbol(Change::Kind kind)
{
    // Without a default case the compiler can warn here when a new kind is added; the two switches
    // below need the same new case.
    switch (kind) {
    case Change::Kind::improvement:
        return QStringLiteral("star.fill");
    case Change::Kind::fix:
        return QStringLiteral("wrench.and.screwdriver.fill");
    case Change::Kind::thanks:
        return QStringLiteral("hand.thumbsup.fill");
    }
    // Reached only by a value outside the enumeration, such as one cast from a number.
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
