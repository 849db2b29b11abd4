#include "views/faces/PersonHeader.h"

#include "views/common/SystemSymbol.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

PersonHeader::PersonHeader(LibraryStore *store, const Person &person, int photoCount, std::function<void()> onBack,
                           QWidget *parent)
    : PlaceholderView(QStringLiteral("Person"), parent), m_store(store), m_person(person), m_photoCount(photoCount),
      m_back(new QPushButton(SystemSymbol::icon(QStringLiteral("chevron.left")), QStringLiteral("Faces"), this))
{
    setObjectName(QStringLiteral("PersonHeader"));
    m_back->setObjectName(QStringLiteral("backToFaces"));
    auto *row = new QHBoxLayout;
    row->addWidget(m_back);
    row->addStretch(1);
    body()->addLayout(row);
    connect(m_back, &QPushButton::clicked, this, [onBack = std::move(onBack)] {
        if (onBack)
            onBack();
    });
    update();
}

void PersonHeader::setPerson(const Person &person)
{
    m_person = person;
    update();
}

void PersonHeader::setPhotoCount(int count)
{
    m_photoCount = count;
    update();
}

void PersonHeader::update()
{
    const QString name = m_person.name.isEmpty() ? QStringLiteral("Unnamed") : m_person.name;
    setDetails(QStringLiteral("%1 · %2 photo%3").arg(name).arg(m_photoCount).arg(m_photoCount == 1 ? "" : "s"));
}
