#include "app/InspectorPane.h"

#include "views/common/TextStyle.h"

#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

InspectorPane::InspectorPane(Actions actions, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions)), m_summary(new QLabel(this))
{
    setObjectName(QStringLiteral("InspectorPane"));
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    auto *title = new QLabel(QStringLiteral("Inspector"), this);
    TextStyle::apply(title, TextStyle::Font::headline);
    column->addWidget(title);
    m_summary->setWordWrap(true);
    TextStyle::makeSecondary(m_summary);
    column->addWidget(m_summary);
    column->addStretch(1);
    setInputs(std::nullopt, {});
}

void InspectorPane::setInputs(const std::optional<ImageItem> &item, const QList<ImageItem> &selectedItems)
{
    m_item = item;
    m_selected = selectedItems;
    if (selectedItems.size() >= 2)
        m_summary->setText(QStringLiteral("%1 photos selected").arg(selectedItems.size()));
    else if (item)
        m_summary->setText(QFileInfo(item->path).fileName());
    else
        m_summary->setText(QStringLiteral("No photo"));
}
