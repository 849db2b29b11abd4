#include "app/DetailColumn.h"

#include <QLabel>
#include <QVBoxLayout>

DetailColumn::DetailColumn(LibraryStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("DetailColumn"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Detail"), this);
    label->setAlignment(Qt::AlignCenter);
    label->setEnabled(false);
    layout->addWidget(label);
}
