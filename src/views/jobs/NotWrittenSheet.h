#pragma once

#include "engine/models/Job.h"

#include <QDialog>

class QStandardItemModel;

// The photos an export or a backup did not write, every one with why, opened from the job's row
// in the jobs panel: the job's message names only the first few. Window-modal; "Done" closes it.
class NotWrittenSheet : public QDialog {
    Q_OBJECT
public:
    explicit NotWrittenSheet(const Job &job, QWidget *parent = nullptr);

    // "“<label>”: 3 photos not written" (one photo without "s").
    static QString heading(const Job &job);
    const QStandardItemModel *photos() const { return m_photos; }

private:
    QStandardItemModel *m_photos;
};
