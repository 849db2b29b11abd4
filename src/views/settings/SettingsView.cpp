#include "views/settings/SettingsView.h"

#include <QLabel>
#include <QVBoxLayout>

SettingsView::SettingsView(LibraryStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("SettingsView"));
    setMinimumSize(560, 360);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Settings"), this);
    label->setAlignment(Qt::AlignCenter);
    label->setEnabled(false);
    layout->addWidget(label);
}
