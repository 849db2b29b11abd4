#include "views/faces/FacesView.h"

#include "store/LibraryStore.h"

#include <QListWidget>
#include <QVBoxLayout>

FacesView::FacesView(LibraryStore *store, QWidget *parent)
    : PlaceholderView(QStringLiteral("People"), parent), m_store(store), m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("FacesView"));
    m_list->setObjectName(QStringLiteral("personList"));
    body()->addWidget(m_list, 1);
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        const int row = m_list->row(item);
        if (row >= 0 && row < m_persons.size() && m_onOpen)
            m_onOpen(m_persons.at(row));
    });
    connect(store, &LibraryStore::personsChanged, this, &FacesView::update);
    update();
}

void FacesView::update()
{
    m_persons = m_store->persons();
    setDetails(QStringLiteral("%1 %2. Double-click one to see their photos.")
                   .arg(m_persons.size())
                   .arg(m_persons.size() == 1 ? QStringLiteral("person") : QStringLiteral("people")));
    m_list->clear();
    for (const Person &person : std::as_const(m_persons)) {
        const QString name = person.name.isEmpty() ? QStringLiteral("Unnamed") : person.name;
        m_list->addItem(QStringLiteral("%1 · %2 photo%3").arg(name).arg(person.count).arg(person.count == 1 ? "" : "s"));
    }
}
