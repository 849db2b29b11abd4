/*
 * Stacks a person's header, suggestions and photo grid in one page and feeds them all through
 * update. The constructor ends with the same call that later changes use, so the first fill and
 * every refresh take one path and the widgets stay in place.
 */
#include "app/PersonDetail.h"

#include "app/ContentView.h"
#include "store/LibraryStore.h"
#include "views/browse/OverviewView.h"
#include "views/faces/PersonHeader.h"
#include "views/faces/PersonSuggestionsBar.h"

#include <QFrame>
#include <QVBoxLayout>

PersonDetail::PersonDetail(LibraryStore *store, ContentView *content, const Person &person, QWidget *parent)
    : QWidget(parent), m_store(store),
      m_header(new PersonHeader(store, person, int(store->personPhotos().size()), [content] { content->closePerson(); },
                                this)),
      m_suggestions(new PersonSuggestionsBar(store, person, this)),
      m_grid(new OverviewView(store, CullBindings::of(content), this))
{
    setObjectName(QStringLiteral("personDetail"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_suggestions);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    column->addWidget(m_grid, 1);
    // The window's photo size is not used here.
    m_grid->setTileSize(tileSize);
    // A preview in the grid opens the loupe through ContentView, not inside this page.
    m_grid->setOnPreview([content] { content->setLoupe(true); });
    update(person, content->visibleImages());
}

void PersonDetail::update(const Person &person, const PhotoRowList &items)
{
    m_header->setPerson(person);
    m_suggestions->setPerson(person);
    // The count is read from the store, not from the list handed in, so the store's personPhotos
    // must be current before update is called.
    m_header->setPhotoCount(int(m_store->personPhotos().size()));
    m_grid->setItems(items);
}

#include "moc_PersonDetail.cpp"
