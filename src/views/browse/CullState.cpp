/*
 * Holds the cursor, selection and anchor and signals real changes only. Each setter stores the
 * value before emitting, so slots already read the new state.
 */
#include "views/browse/CullState.h"

void CullState::setCursor(int value)
{
    if (m_cursor == value)
        return;
    m_cursor = value;
    emit cursorChanged();
}

void CullState::setSelection(const QSet<qint64> &value)
{
    if (m_selection == value)
        return;
    m_selection = value;
    emit selectionChanged();
}

void CullState::setSelectionAnchor(std::optional<int> value)
{
    if (m_anchor == value)
        return;
    m_anchor = value;
    emit selectionAnchorChanged();
}

#include "moc_CullState.cpp"
