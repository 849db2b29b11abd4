#include "store/MessageBoard.h"

void MessageBoard::post(const QString &text, Report report)
{
    m_text = text;
    m_report = report;
    m_stamp = ++m_clock;
}

bool MessageBoard::clear()
{
    if (!m_text)
        return false;
    m_text.reset();
    m_report = Report::none;
    return true;
}

bool MessageBoard::withdraw(Report report)
{
    if (report == Report::none || !m_text || m_report != report)
        return false;
    return clear();
}

MessageBoard::Shown MessageBoard::shown(bool noticeUp, quint64 noticeStamp) const
{
    // Only the newest of the two is ever shown: the other went up before it and is over.
    if (m_stamp > noticeStamp)
        return m_text ? Shown::message : Shown::nothing;
    return noticeUp && noticeStamp > m_stamp ? Shown::notice : Shown::nothing;
}
