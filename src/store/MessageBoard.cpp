#include "store/MessageBoard.h"

void MessageBoard::post(Action action, const QString &text, Tone tone)
{
    m_text = text;
    m_action = action;
    m_tone = tone;
    m_stamp = ++m_clock;
}

bool MessageBoard::clear()
{
    if (!m_text)
        return false;
    m_text.reset();
    return true;
}

bool MessageBoard::contextChanged()
{
    if (!m_text || m_tone != Tone::success)
        return false;
    return clear();
}

bool MessageBoard::succeeded(Action action)
{
    if (!m_text || m_action != action)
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
