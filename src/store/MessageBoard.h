#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The store's one message line. Texts go up one after another and the newest wins. Every text
// belongs to the action that put it up: its failure, a refusal, or what its success says. A later
// success of an action that has nothing to say takes down that action's text, but only while it is
// still the newest: so a failure never outlives its own action's success, another action's text
// stays, and a clear never brings back an older text. What a success said is about what the user
// looked at: it goes when that changes (another scope, a collection opened or closed), while a
// problem stays. A window's notice shares the line: it is stamped on the board's clock, and the
// line shows whichever of the two went up last, or nothing once that one is gone.
class MessageBoard {
public:
    // Everything that speaks on the line: the user's actions, and the lists the store reads.
    enum class Action {
        // Protected collections
        unlock,
        relock,
        lock,
        removeProtection,
        // The lists read from the engine
        photosList,
        albumsList,
        smartCollectionsList,
        bookmarksList,
        // Photos leaving the application
        exportPhotos,
        backup,
        publish,
        // AI and faces
        describe,
        modelDownload,
        learn,
        faceScan,
        mergeLookAlikes,
        renamePerson,
        nameInCollection,
        // Bringing photos in, and the Trash
        importFolder,
        addFolders,
        applePhotosImport,
        trash,
        restore,
        // One photo's edits
        decision,
        rotate,
        develop,
        exif,
        bookmark,
        // Albums, collections and smart collections
        createAlbum,
        moveAlbum,
        addToAlbum,
        createCollection,
        moveCollection,
        renameCollection,
        deleteCollection,
        saveSmartCollection,
        // Duplicates
        duplicateScan,
        duplicateMarks,
        notDuplicates,
        applePhotosDuplicates,
        applePhotosRecheck,
        duplicatesReport,
        // The library file
        saveLibraryAs,
    };
    enum class Shown { nothing, message, notice };
    // What a text says: something went wrong or needs the user, or what an action got done.
    enum class Tone { problem, success };

    const std::optional<QString> &text() const { return m_text; }
    // The action whose text is up; none while no text is.
    std::optional<Action> action() const { return m_text ? std::optional<Action>(m_action) : std::nullopt; }
    // The tone of the text up; meaningful only while a text is up.
    Tone tone() const { return m_tone; }
    // When the newest text went up; it stays after the text is taken down. 0 before any.
    quint64 stamp() const { return m_stamp; }

    // Puts `action`'s text up as the newest: a failure, or what a success says.
    void post(Action action, const QString &text, Tone tone = Tone::problem);
    // `action` succeeded with nothing to say: the text it put up goes, while it is still the newest.
    // False when nothing went.
    bool succeeded(Action action);
    // The user closed the line: the text up goes. False when none was up.
    bool clear();
    // What the user looks at changed: a text that says what an action got done goes; a problem
    // stays. False when nothing went.
    bool contextChanged();
    // A stamp later than everything on the board, for a notice going up now.
    quint64 stampNotice() { return ++m_clock; }
    // What the line shows beside a notice stamped `noticeStamp` (`noticeUp` false when the notice
    // was taken down, its stamp kept).
    Shown shown(bool noticeUp, quint64 noticeStamp) const;

private:
    std::optional<QString> m_text;
    Action m_action = Action::photosList; // meaningful only while a text is up
    Tone m_tone = Tone::problem;
    quint64 m_stamp = 0;
    quint64 m_clock = 0;
};
