#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The store's one message line. Texts go up one after another and the newest wins. A feature that
// later answers its own report (the right password after a wrong one, a list that loads after it
// failed) takes down that report only while it is still the newest text, so a clear never brings
// back an older text. A window's notice shares the line: it is stamped on the board's clock, and the
// line shows whichever of the two went up last, or nothing once that one is gone.
class MessageBoard {
public:
    // The features that take their own report down again.
    enum class Report { none, unlock, relock, photosList, albumsList, smartCollectionsList, bookmarksList };
    enum class Shown { nothing, message, notice };

    const std::optional<QString> &text() const { return m_text; }
    // When the newest text went up; it stays after the text is taken down. 0 before any.
    quint64 stamp() const { return m_stamp; }

    // Puts `text` up as the newest, for `report` to take down later (none: nobody does).
    void post(const QString &text, Report report = Report::none);
    // The user closed the line: the text up goes. False when none was up.
    bool clear();
    // Takes down the text `report` put up, while it is still the newest. False when nothing went.
    bool withdraw(Report report);
    // A stamp later than everything on the board, for a notice going up now.
    quint64 stampNotice() { return ++m_clock; }
    // What the line shows beside a notice stamped `noticeStamp` (`noticeUp` false when the notice
    // was taken down, its stamp kept).
    Shown shown(bool noticeUp, quint64 noticeStamp) const;

private:
    std::optional<QString> m_text;
    Report m_report = Report::none;
    quint64 m_stamp = 0;
    quint64 m_clock = 0;
};
