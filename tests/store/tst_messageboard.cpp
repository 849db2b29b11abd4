// The message line's rule against a model: whatever order texts go up and come down in, from the
// store's actions (their failures, and their successes with or without words), the user, changes of
// what the user looks at and two windows' notices, each window's line shows the newest text or
// nothing, never one that something newer went up after, never a text of an action that has
// succeeded since, and never what a success said once what the user looks at changed.
//
// KORIMBEL_MESSAGE_SEEDS sets how many seeded runs to make (scripts/message-line-model makes many);
// KORIMBEL_MESSAGE_SEED replays the one run a failure names.

#include "support/TestMain.h"

#include "store/MessageBoard.h"

#include <QHash>
#include <QRandomGenerator>

namespace {

using Action = MessageBoard::Action;
using Shown = MessageBoard::Shown;

// A few actions are enough to meet one another often.
constexpr Action someActions[] = {Action::unlock, Action::photosList, Action::exportPhotos, Action::publish,
                                  Action::decision};

// The line as a history: every text that went up, in order, with whether it is still up.
struct LineModel {
    struct Entry {
        int window = -1; // -1 for the store's messages, else the window whose notice it is
        Action action = Action::unlock;
        QString text;
        bool up = true;
        bool success = false; // what a success said, not a problem
    };
    QList<Entry> history;

    // The newest entry of the store or of the window; -1 when there is none.
    int newestOf(int window, bool messages) const
    {
        for (qsizetype i = history.size() - 1; i >= 0; --i) {
            const Entry &e = history.at(i);
            if (messages ? e.window < 0 : e.window == window)
                return int(i);
        }
        return -1;
    }

    void postMessage(Action action, const QString &text, bool success = false)
    {
        const int old = newestOf(-1, true);
        if (old >= 0)
            history[old].up = false;
        history.append({-1, action, text, true, success});
    }
    // What the user looks at changed: the store's newest text goes when a success said it.
    void leaveContext()
    {
        const int newest = newestOf(-1, true);
        if (newest >= 0 && history.at(newest).success)
            history[newest].up = false;
    }
    // A success without words takes down its own action's text, only while that text is the newest;
    // with none (the user closed the line) whatever is up goes.
    void takeDownMessage(std::optional<Action> succeeded)
    {
        const int newest = newestOf(-1, true);
        if (newest >= 0 && (!succeeded || history.at(newest).action == *succeeded))
            history[newest].up = false;
    }
    void showNotice(int window, const QString &text)
    {
        const int old = newestOf(window, false);
        if (old >= 0)
            history[old].up = false;
        history.append({window, Action::unlock, text, true});
    }
    void takeDownNotice(int window)
    {
        const int newest = newestOf(window, false);
        if (newest >= 0)
            history[newest].up = false;
    }

    // What the window's line shows: its newest entry (the store's or its own), if still up.
    QString shownIn(int window) const
    {
        for (qsizetype i = history.size() - 1; i >= 0; --i) {
            const Entry &e = history.at(i);
            if (e.window < 0 || e.window == window)
                return e.up ? e.text : QString();
        }
        return {};
    }
};

// One window's notice as ContentView keeps it: the text while up, and the stamp it went up with.
struct Notice {
    std::optional<QString> text;
    quint64 stamp = 0;
};

QString shownOnBoard(const MessageBoard &board, const Notice &notice)
{
    switch (board.shown(notice.text.has_value(), notice.stamp)) {
    case Shown::message:
        return *board.text();
    case Shown::notice:
        return *notice.text;
    case Shown::nothing:
        break;
    }
    return {};
}

// One seeded run; an empty result, or what went wrong and after which steps.
QString runSeed(quint32 seed, int steps)
{
    QRandomGenerator random(seed);
    MessageBoard board;
    LineModel model;
    Notice notices[2];
    QStringList done;
    int counter = 0;
    // The step at which each action's text up went up, and at which it last succeeded.
    QHash<int, int> succeededAt;
    int boardTextPostedAt = -1;
    int contextChangedAt = -1; // the step of the latest change of what the user looks at
    for (int step = 0; step < steps; ++step) {
        const Action action = someActions[random.bounded(int(std::size(someActions)))];
        const int window = int(random.bounded(2));
        // Texts repeat now and then: a text put up again is new.
        const QString text = QStringLiteral("text %1").arg(random.bounded(4) == 0 ? 0 : ++counter);
        const std::optional<QString> before = board.text();
        const std::optional<Action> beforeAction = board.action();
        switch (random.bounded(8)) {
        case 0:
        case 1: // a failure, or another word of the action on the way
            board.post(action, text);
            model.postMessage(action, text);
            boardTextPostedAt = step;
            done.append(QStringLiteral("failed(action %1, %2)").arg(int(action)).arg(text));
            break;
        case 2: // a success that says what it did
            board.post(action, text, MessageBoard::Tone::success);
            model.postMessage(action, text, true);
            boardTextPostedAt = step;
            succeededAt.insert(int(action), step);
            done.append(QStringLiteral("succeeded(action %1, %2)").arg(int(action)).arg(text));
            break;
        case 3: // a success with nothing to say
            board.succeeded(action);
            model.takeDownMessage(action);
            succeededAt.insert(int(action), step);
            done.append(QStringLiteral("succeeded(action %1)").arg(int(action)));
            // Another action's text is left as it is.
            if (beforeAction && *beforeAction != action && board.text() != before)
                return QStringLiteral("seed %1: a success of action %2 took down action %3's text after: %4")
                    .arg(seed)
                    .arg(int(action))
                    .arg(int(*beforeAction))
                    .arg(done.join(QStringLiteral("; ")));
            break;
        case 4:
            board.clear();
            model.takeDownMessage(std::nullopt);
            done.append(QStringLiteral("clear()"));
            break;
        case 6: // another scope, a collection opened or closed
            board.contextChanged();
            model.leaveContext();
            contextChangedAt = step;
            done.append(QStringLiteral("contextChanged()"));
            break;
        case 5:
            notices[window] = {text, board.stampNotice()};
            model.showNotice(window, text);
            done.append(QStringLiteral("notice %1 in window %2").arg(text).arg(window));
            break;
        default:
            notices[window].text.reset();
            model.takeDownNotice(window);
            done.append(QStringLiteral("notice down in window %1").arg(window));
            break;
        }
        // What a success said does not outlive a change of what the user looks at.
        if (board.text() && board.tone() == MessageBoard::Tone::success && contextChangedAt > boardTextPostedAt)
            return QStringLiteral("seed %1: \"%2\" outlived a change of what the user looks at after: %3")
                .arg(seed)
                .arg(*board.text(), done.join(QStringLiteral("; ")));
        // No action's text outlives a later success of that action.
        if (const std::optional<Action> up = board.action();
            up && succeededAt.value(int(*up), -1) > boardTextPostedAt)
            return QStringLiteral("seed %1: action %2's text outlived its success after: %3")
                .arg(seed)
                .arg(int(*up))
                .arg(done.join(QStringLiteral("; ")));
        for (int w = 0; w < 2; ++w) {
            const QString expected = model.shownIn(w);
            const QString shown = shownOnBoard(board, notices[w]);
            if (shown != expected)
                return QStringLiteral("seed %1, window %2 shows \"%3\" instead of \"%4\" after: %5")
                    .arg(seed)
                    .arg(w)
                    .arg(shown, expected, done.join(QStringLiteral("; ")));
        }
    }
    return {};
}

} // namespace

class MessageBoardTest : public QObject {
    Q_OBJECT
private slots:
    void aSuccessTakesDownOnlyItsOwnTextWhileItIsTheNewest()
    {
        MessageBoard board;
        board.post(Action::unlock, QStringLiteral("Couldn't unlock: Wrong password."));
        QCOMPARE(board.action(), std::optional<Action>(Action::unlock));
        QVERIFY(!board.succeeded(Action::relock));
        QVERIFY(board.succeeded(Action::unlock));
        QCOMPARE(board.text(), std::nullopt);
        QCOMPARE(board.action(), std::nullopt);
        QVERIFY(!board.succeeded(Action::unlock));

        board.post(Action::unlock, QStringLiteral("Couldn't unlock: Wrong password."));
        board.post(Action::exportPhotos, QStringLiteral("Couldn't unlock: Wrong password."));
        QVERIFY(!board.succeeded(Action::unlock)); // the same words, put up by another action later
        QCOMPARE(board.text(), std::optional<QString>(QStringLiteral("Couldn't unlock: Wrong password.")));
        QVERIFY(board.clear());
        QVERIFY(!board.clear());
        QVERIFY(!board.succeeded(Action::exportPhotos));
    }

    void theNewestOfMessageAndNoticeIsShown()
    {
        MessageBoard board;
        QCOMPARE(board.shown(false, 0), Shown::nothing);
        const quint64 notice = board.stampNotice();
        QCOMPARE(board.shown(true, notice), Shown::notice);
        board.post(Action::restore, QStringLiteral("Restored 2 photos."));
        QCOMPARE(board.shown(true, notice), Shown::message);
        board.clear();
        QCOMPARE(board.shown(true, notice), Shown::nothing);
        const quint64 later = board.stampNotice();
        QCOMPARE(board.shown(true, later), Shown::notice);
        QCOMPARE(board.shown(false, later), Shown::nothing);
    }

    void whatASuccessSaidGoesWithTheContextAProblemStays()
    {
        MessageBoard board;
        board.post(Action::restore, QStringLiteral("Restored 1 photo."), MessageBoard::Tone::success);
        QVERIFY(board.contextChanged());
        QCOMPARE(board.text(), std::nullopt);
        QVERIFY(!board.contextChanged());

        board.post(Action::decision, QStringLiteral("Couldn't save decision: Engine returned HTTP 404"));
        QVERIFY(!board.contextChanged());
        QCOMPARE(board.text(), std::optional<QString>(QStringLiteral("Couldn't save decision: Engine returned HTTP 404")));
        // A later success of the same operation takes its failure down.
        QVERIFY(board.succeeded(Action::decision));
        QCOMPARE(board.text(), std::nullopt);
    }

    void theLineFollowsTheModel()
    {
        const QByteArray replay = qgetenv("KORIMBEL_MESSAGE_SEED");
        if (!replay.isEmpty()) {
            const QString failure = runSeed(replay.toUInt(), 400);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            return;
        }
        const int seeds = qEnvironmentVariableIsSet("KORIMBEL_MESSAGE_SEEDS")
                              ? qEnvironmentVariableIntValue("KORIMBEL_MESSAGE_SEEDS")
                              : 200;
        for (int seed = 1; seed <= seeds; ++seed) {
            const QString failure = runSeed(quint32(seed), 400);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    }
};

KORIMBEL_TEST_GUILESS_MAIN(MessageBoardTest)
#include "tst_messageboard.moc"
