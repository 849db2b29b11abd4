// The message line's rule against a model: whatever order texts go up and come down in, from the
// store's features, the user and two windows' notices, each window's line shows the newest text or
// nothing, and never one that something newer went up after.
//
// KORIMBEL_MESSAGE_SEEDS sets how many seeded runs to make (scripts/message-line-model makes many);
// KORIMBEL_MESSAGE_SEED replays the one run a failure names.

#include "support/TestMain.h"

#include "store/MessageBoard.h"

#include <QRandomGenerator>

namespace {

using Report = MessageBoard::Report;
using Shown = MessageBoard::Shown;

constexpr Report everyReport[] = {Report::none,       Report::unlock,
                                  Report::relock,     Report::photosList,
                                  Report::albumsList, Report::smartCollectionsList,
                                  Report::bookmarksList};

// The line as a history: every text that went up, in order, with whether it is still up.
struct LineModel {
    struct Entry {
        int window = -1; // -1 for the store's messages, else the window whose notice it is
        Report report = Report::none;
        QString text;
        bool up = true;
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

    void postMessage(Report report, const QString &text)
    {
        const int old = newestOf(-1, true);
        if (old >= 0)
            history[old].up = false;
        history.append({-1, report, text, true});
    }
    void takeDownMessage(std::optional<Report> report) // none: the user closed the line
    {
        const int newest = newestOf(-1, true);
        if (newest >= 0 && (!report || (*report != Report::none && history.at(newest).report == *report)))
            history[newest].up = false;
    }
    void showNotice(int window, const QString &text)
    {
        const int old = newestOf(window, false);
        if (old >= 0)
            history[old].up = false;
        history.append({window, Report::none, text, true});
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
    for (int step = 0; step < steps; ++step) {
        const Report report = everyReport[random.bounded(int(std::size(everyReport)))];
        const int window = int(random.bounded(2));
        // Texts repeat now and then: a text put up again is new.
        const QString text = QStringLiteral("text %1").arg(random.bounded(4) == 0 ? 0 : ++counter);
        switch (random.bounded(6)) {
        case 0:
        case 1:
            board.post(text, report);
            model.postMessage(report, text);
            done.append(QStringLiteral("post(%1, report %2)").arg(text).arg(int(report)));
            break;
        case 2:
            board.withdraw(report);
            model.takeDownMessage(report);
            done.append(QStringLiteral("withdraw(report %1)").arg(int(report)));
            break;
        case 3:
            board.clear();
            model.takeDownMessage(std::nullopt);
            done.append(QStringLiteral("clear()"));
            break;
        case 4:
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
    void aReportGoesOnlyWhileItIsTheNewest()
    {
        MessageBoard board;
        board.post(QStringLiteral("Couldn't unlock: Wrong password."), Report::unlock);
        QVERIFY(!board.withdraw(Report::relock));
        QVERIFY(!board.withdraw(Report::none));
        QVERIFY(board.withdraw(Report::unlock));
        QCOMPARE(board.text(), std::nullopt);
        QVERIFY(!board.withdraw(Report::unlock));

        board.post(QStringLiteral("Couldn't unlock: Wrong password."), Report::unlock);
        board.post(QStringLiteral("Couldn't unlock: Wrong password."));
        QVERIFY(!board.withdraw(Report::unlock)); // the same words, put up by someone else later
        QCOMPARE(board.text(), std::optional<QString>(QStringLiteral("Couldn't unlock: Wrong password.")));
        QVERIFY(board.clear());
        QVERIFY(!board.clear());
    }

    void theNewestOfMessageAndNoticeIsShown()
    {
        MessageBoard board;
        QCOMPARE(board.shown(false, 0), Shown::nothing);
        const quint64 notice = board.stampNotice();
        QCOMPARE(board.shown(true, notice), Shown::notice);
        board.post(QStringLiteral("Restored 2 photos."));
        QCOMPARE(board.shown(true, notice), Shown::message);
        board.clear();
        QCOMPARE(board.shown(true, notice), Shown::nothing);
        const quint64 later = board.stampNotice();
        QCOMPARE(board.shown(true, later), Shown::notice);
        QCOMPARE(board.shown(false, later), Shown::nothing);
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
