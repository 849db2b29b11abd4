#pragma once

#include "engine/models/Job.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

class LibraryStore;

// The jobs panel's list: up to three sections (Running, Up next, Finished) whose rows are the
// engine's jobs and the on-device work, keyed by job id. A refresh changes the rows in place
// (inserts, removals, moves, data changes, never a reset), so an open drag or the scroll position
// survives the panel's periodic refresh. Rows of "Up next" can be dragged inside it; a drop only
// reports the new order, the rows move when the engine's order comes back.
class JobListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class Section { running, upNext, finished };
    enum class Tint { accent, secondary, orange, green, red };
    enum Role {
        SymbolRole = Qt::UserRole + 1, // QString: the symbol's name
        TintRole,                      // int: a Tint
        DetailRole,                    // QString: the line under the title
        ProgressRole,                  // double 0…1; absent without a bar
        IndeterminateRole,             // bool: a busy indicator in place of the bar
        ActionsRole,                   // QStringList: the row's buttons, in order
        JobIDRole,                     // qint64; absent for on-device work
        SectionRole,                   // int: a Section, on section rows only
    };

    // Row buttons, by their action name.
    static inline const QString hold = QStringLiteral("hold");
    static inline const QString resume = QStringLiteral("resume");
    static inline const QString stop = QStringLiteral("stop");
    static inline const QString remove = QStringLiteral("remove");
    static inline const QString stopImport = QStringLiteral("stopImport");
    static inline const QString stopFaceScan = QStringLiteral("stopFaceScan");
    // A finished export's or backup's photos that were not written.
    static inline const QString showNotWritten = QStringLiteral("showNotWritten");

    // The panel's partition of the jobs; Apple Photos batch jobs are left out of all of them.
    struct Partition {
        QList<Job> visible;
        QList<Job> running;
        QList<Job> queued; // queued and held, in the engine's order
        QList<Job> finished;
    };
    static Partition partition(const QList<Job> &jobs, const QSet<qint64> &hiddenIDs);
    static constexpr int finishedShown = 20;

    // The order of the waiting jobs after moving the ones at `fromOffsets` just before the one at
    // `toOffset` (to the end when it equals the count), keeping their relative order.
    static QList<qint64> reorderIds(const QList<qint64> &ids, const QList<int> &fromOffsets, int toOffset);

    static QString statusText(const Job &job);

    // The Apple Photos phases' rates are taken at the store clock's now.
    explicit JobListModel(LibraryStore *store, QObject *parent = nullptr);

    // Reads the store again; called on every change the panel observes.
    void refresh();
    // Whether the panel shows the list (else its empty state).
    bool hasContent() const;
    QModelIndex sectionIndex(Section section) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

signals:
    // A drop inside "Up next": the complete new order of the waiting jobs.
    void reorderRequested(const QList<qint64> &ids);

private:
    struct Row {
        QString key; // "job:<id>", "download", "processing", "faceScan", "reconcile"
        QHash<int, QVariant> values; // by role
        friend bool operator==(const Row &, const Row &) = default;
    };
    struct SectionRows {
        Section section;
        QString title;
        QList<Row> rows;
    };

    QList<SectionRows> build() const;
    static Row jobRow(const Job &job);
    int sectionPosition(Section section) const;
    void syncSections(const QList<SectionRows> &target);
    void syncRows(int sectionRow, const QList<Row> &target);

    LibraryStore *m_store;
    QList<SectionRows> m_sections;
    QList<qint64> m_queuedIDs; // the ids of "Up next", in order, as the drop counts them
};
