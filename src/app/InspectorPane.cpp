/*
 * Wraps one InspectorView in a column of bounded width without margins, gives it the actions once
 * at construction, and from then on forwards the inputs to it through setInputs.
 */
#include "app/InspectorPane.h"

#include "app/RejectsTrash.h"
#include "views/inspector/InspectorView.h"

#include <QVBoxLayout>

InspectorPane::InspectorPane(LibraryStore *store, Actions actions, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("InspectorPane"));
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_view = new InspectorView(store, m_actions, this);
    // A batch move that left files behind says so as the window's own move does.
    m_view->batch()->setTrashReport([](const TrashOutcome &outcome) { return RejectsTrash::noticeText(outcome, true); });
    column->addWidget(m_view);
}

void InspectorPane::setInputs(const std::optional<ImageItem> &item, const QList<ImageItem> &selectedItems)
{
    // Stored before the view is told, so item() and selectedItems() already give the new inputs to
    // code that runs while the view updates.
    m_item = item;
    m_selected = selectedItems;
    m_view->setInputs(item, selectedItems);
}

#include "moc_InspectorPane.cpp"
