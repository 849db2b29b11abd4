#pragma once

#include "engine/models/ImageItem.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

// The inspector column beside the photos. Until the photo inspector arrives it is a labelled
// stand-in that takes the inspector's inputs and shows what it was given.
class InspectorPane : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const ImageItem &)> onOpen;
        std::function<void(qint64)> onOpenPerson;
        std::function<void(const QString &)> onOpenGroup;
        std::function<void()> onClearSelection;
    };

    explicit InspectorPane(Actions actions, QWidget *parent = nullptr);

    void setInputs(const std::optional<ImageItem> &item, const QList<ImageItem> &selectedItems);
    const std::optional<ImageItem> &item() const { return m_item; }
    const QList<ImageItem> &selectedItems() const { return m_selected; }
    const Actions &actions() const { return m_actions; }
    QLabel *summary() const { return m_summary; }

    static constexpr int minimumWidth = 220;
    static constexpr int idealWidth = 260;
    static constexpr int maximumWidth = 360;

private:
    Actions m_actions;
    std::optional<ImageItem> m_item;
    QList<ImageItem> m_selected;
    QLabel *m_summary;
};
