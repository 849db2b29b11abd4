#pragma once

#include "views/sidebar/SidebarDropRouter.h"
#include "views/sidebar/SidebarItem.h"

#include "engine/models/PhotoCollection.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class LibraryStore;

// Every row of the sidebar list in one tree: "All Photos", then one header per section with its
// rows (collections, albums, smart collections, duplicates) and its button. It reads the store and
// follows its changes with the least the view has to redo: names and counts change in place
// (dataChanged); a sibling list whose items changed is removed and inserted again; sections move.
// Nothing resets after the first build, so the view keeps its expansion, current row and scroll.
class SidebarModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class RowKind { allPhotos, header, collection, album, smart, duplicates, dupNode, dupExact, dupLikely, dupAcross, button };
    enum class Button { newCollection, newAlbum, saveSmart, applePhotos };
    enum class Lock { none, locked, unlocked };
    enum Role {
        KindRole = Qt::UserRole + 1, // RowKind
        IDRole,                      // collection, album, smart or duplicates node id
        SectionRole,                 // the section id of a header
        ScopeKeyRole,                // a duplicates scope key
        CountRole,                   // the badge or the count after the name; 0: none
        SymbolRole,                  // the symbol's name
        LockRole,                    // Lock
        ActiveRole,                  // the active smart collection
        HasInfoRole,                 // a header with an info popover
        ButtonRole,                  // Button
        TreeIDRole,                  // the id the row's expansion is kept under
        NameRole,                    // the name alone (the display text of collections and albums adds the count)
    };

    explicit SidebarModel(LibraryStore *store, QObject *parent = nullptr);
    ~SidebarModel() override;

    // The sections in display order; an id given twice shows once, at its first place.
    void setSectionOrder(const QStringList &order);
    QStringList sections() const;
    // Reads everything from the store again (the store's changes do it by themselves).
    void refresh();

    QModelIndex allPhotosIndex() const;
    QModelIndex sectionIndex(const QString &section) const;
    // The row carrying the selection value; invalid when none does.
    QModelIndex indexFor(const SidebarItem &item) const;
    // The selection value a row carries; none for headers, buttons and smart rows.
    std::optional<SidebarItem> itemAt(const QModelIndex &index) const;
    RowKind kind(const QModelIndex &index) const;
    // The collection, album or duplicates row of that id; invalid when there is none.
    QModelIndex collectionIndex(qint64 id) const;
    QModelIndex albumIndex(qint64 id) const;
    // The Clouds section's "Apple Photos (iCloud)…" row.
    QModelIndex applePhotosIndex() const;

    // The duplicates first row's title.
    QString duplicatesRowTitle() const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) override;

    struct Row;

signals:
    // An accepted drop; the store call runs after the drop has been answered.
    void dropAccepted(const SidebarDrop &drop);
    // Rows were removed and inserted again below `parent` (or sections moved): the view restores
    // what it keeps for them.
    void rowsReplaced(const QModelIndex &parent);
    // Every store change has been applied.
    void refreshed();

private:
    using Rows = std::vector<std::unique_ptr<Row>>;

    void refreshSection(const QString &section);
    Rows sectionRows(const QString &section) const;
    Rows collectionRows() const;
    Rows albumRows() const;
    Rows smartRows() const;
    Rows duplicatesRows() const;
    bool sameCollectionTree() const;
    void updateCollectionsInPlace(Row *header);
    void syncChildren(Row *parent, Rows fresh);
    void updateRow(Row *row, const Row &fresh);
    void renumber(Row *parent);
    // The item a row stands for; none for headers and buttons.
    static std::optional<SidebarItem> itemOfRow(const Row &row);
    void rebuildLookup();
    Row *rowFor(const QModelIndex &index) const;
    QModelIndex indexOf(const Row *row) const;
    SidebarDropTarget dropTarget(const QModelIndex &index) const;

    LibraryStore *m_store;
    std::unique_ptr<Row> m_root;
    QHash<SidebarItem, Row *> m_byItem;
    QHash<QString, Row *> m_bySection;
    mutable QHash<qint64, qint64> m_subtreeCounts; // once per collections change
    mutable QList<PhotoCollection> m_builtCollections; // the list the collection rows stand for
};
