/*
 * Declares a side column that keeps its own copy of the actions, the current item and the
 * selection, while a single child view does the displaying.
 */
#pragma once

#include "engine/models/ImageItem.h"
#include "views/inspector/InspectorView.h"

#include <QWidget>

#include <functional>
#include <optional>

class LibraryStore;

// The inspector column beside the photos: holds the inspector and hands it the window's inputs.
class InspectorPane : public QWidget {
    Q_OBJECT
public:
    using Actions = InspectorView::Actions;

    InspectorPane(LibraryStore *store, Actions actions, QWidget *parent = nullptr);

    void setInputs(const std::optional<ImageItem> &item, const QList<ImageItem> &selectedItems);
    // Empty until the first setInputs. The reference is to the pane's own copy, so the value
    // behind it changes with the next setInputs.
    const std::optional<ImageItem> &item() const { return m_item; }
    const QList<ImageItem> &selectedItems() const { return m_selected; }
    const Actions &actions() const { return m_actions; }
    InspectorView *view() const { return m_view; }

    static constexpr int minimumWidth = 220;
    static constexpr int idealWidth = 260;
    static constexpr int maximumWidth = 360;

private:
    Actions m_actions;
    std::optional<ImageItem> m_item;
    QList<ImageItem> m_selected;
    InspectorView *m_view;
};
