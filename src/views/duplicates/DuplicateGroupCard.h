#pragma once

#include "engine/models/DupGroup.h"

#include <QFrame>
#include <QPointer>

#include <functional>
#include <optional>

class DuplicateMemberTile;
class LibraryStore;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;

// One duplicate group in the review: what kind of group it is, how many copies it has and in what
// they differ, and a row of its copies that scrolls sideways. The card keeps nothing of its own:
// the review hands it the group, the tile size and the selected copy again whenever they change,
// so one card can show one group after another as the list scrolls.
class DuplicateGroupCard : public QFrame {
    Q_OBJECT
public:
    using Toggle = std::function<void(qint64 fileID, const QString &action)>;
    using MemberAction = std::function<void(const DupMember &member)>;
    using Select = std::function<void(qint64 fileID)>;

    explicit DuplicateGroupCard(LibraryStore *store, QWidget *parent = nullptr);

    void setGroup(const DupGroup &group);
    void setTileSize(double points);
    void setSelectedID(std::optional<qint64> fileID);
    void setOnSelect(Select select) { m_onSelect = std::move(select); }
    void setOnToggle(Toggle toggle) { m_onToggle = std::move(toggle); }
    void setOnKeepOnly(MemberAction keepOnly) { m_onKeepOnly = std::move(keepOnly); }
    void setOnEnlarge(MemberAction enlarge) { m_onEnlarge = std::move(enlarge); }

    const DupGroup &group() const { return m_group; }
    double tileSize() const { return m_tileSize; }
    std::optional<qint64> selectedID() const { return m_selectedID; }

    // The parts, for the eye and for tests.
    QLabel *kindIcon() const { return m_icon; }
    QLabel *countLabel() const { return m_count; }
    QLabel *differLabel() const { return m_differ; }
    QLabel *previewMatchBadge() const { return m_viaCache; }
    QToolButton *notDuplicatesButton() const { return m_notDuplicates; }
    // The tiles of the group's copies, in the group's order.
    QList<DuplicateMemberTile *> tiles() const;
    QString kindSymbol() const;

    // Whether the members' values differ: "<width>×<height>", the size in bytes, the folder (the
    // path without its last component), the date text.
    static bool resolutionsDiffer(const DupGroup &group);
    static bool sizesDiffer(const DupGroup &group);
    static bool foldersDiffer(const DupGroup &group);
    static bool datesDiffer(const DupGroup &group);
    // "resolution", "size", "folder" and "date", each when it differs, joined with ", ".
    static QString differingAttributes(const DupGroup &group);

    // The card's height for the group at the tile size, without building it.
    static int heightFor(const DupGroup &group, double tileSize);
    static int headerHeight();

    static constexpr int padding = 12;
    static constexpr int spacing = 8;
    static constexpr int tileSpacing = 12;
    static constexpr qreal cornerRadius = 10;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void bindTiles();
    void dismiss();

    QPointer<LibraryStore> m_store;
    DupGroup m_group;
    double m_tileSize = 200;
    std::optional<qint64> m_selectedID;
    Select m_onSelect;
    Toggle m_onToggle;
    MemberAction m_onKeepOnly;
    MemberAction m_onEnlarge;

    QLabel *m_icon;
    QLabel *m_count;
    QLabel *m_differ;
    QLabel *m_viaCache;
    QToolButton *m_notDuplicates;
    QScrollArea *m_row;
    QWidget *m_rowContent;
    QList<DuplicateMemberTile *> m_tiles; // the first members().size() are in use
};
