#include "views/browse/GroupStrip.h"

#include "views/common/SystemSymbol.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

GroupStrip::GroupStrip(LibraryStore *store, QWidget *parent)
    : PlaceholderView(QStringLiteral("Group strip"), parent), m_store(store), m_previous(new QToolButton(this)),
      m_next(new QToolButton(this))
{
    setObjectName(QStringLiteral("GroupStrip"));
    auto *row = new QHBoxLayout;
    m_previous->setIcon(SystemSymbol::icon(QStringLiteral("chevron.left")));
    m_previous->setToolTip(QStringLiteral("Previous group"));
    m_next->setIcon(SystemSymbol::icon(QStringLiteral("chevron.right")));
    m_next->setToolTip(QStringLiteral("Next group"));
    row->addWidget(m_previous);
    row->addWidget(m_next);
    row->addStretch(1);
    body()->addLayout(row);
    connect(m_previous, &QToolButton::clicked, this, [this] { step(-1); });
    connect(m_next, &QToolButton::clicked, this, [this] { step(1); });
    update();
}

void GroupStrip::setGroups(const QList<PhotoGroup> &groups)
{
    m_ids.clear();
    for (const PhotoGroup &group : groups)
        m_ids.append(group.id);
    update();
}

void GroupStrip::setCurrentID(const std::optional<QString> &groupID)
{
    m_currentID = groupID;
    update();
}

qsizetype GroupStrip::currentIndex() const
{
    return m_currentID ? m_ids.indexOf(*m_currentID) : -1;
}

void GroupStrip::update()
{
    const qsizetype index = currentIndex();
    setDetails(index >= 0 ? QStringLiteral("Group %1 of %2").arg(index + 1).arg(m_ids.size())
                          : QStringLiteral("%1 groups").arg(m_ids.size()));
    m_previous->setEnabled(index > 0);
    m_next->setEnabled(index >= 0 && index + 1 < m_ids.size());
}

void GroupStrip::step(int by)
{
    const qsizetype index = currentIndex() + by;
    if (index >= 0 && index < m_ids.size() && m_onSelect)
        m_onSelect(m_ids.at(index));
}
