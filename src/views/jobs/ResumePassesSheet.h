#pragma once

#include "engine/models/InterruptedPass.h"

#include <QDialog>

#include <functional>

class QPushButton;
class QStandardItemModel;

// Offers the passes a stop of the engine interrupted, each with a tick, all ticked at first. It
// only collects the choice: "Resume Selected" hands the ticked ids (in list order) to `onResume`,
// "Skip All" hands it an empty list.
class ResumePassesSheet : public QDialog {
    Q_OBJECT
public:
    ResumePassesSheet(QList<InterruptedPass> passes, std::function<void(QList<qint64>)> onResume,
                      QWidget *parent = nullptr);

    // The ticked passes' ids, in list order.
    QList<qint64> selected() const;
    QStandardItemModel *model() const { return m_model; }

    static QString passKindSymbol(const QString &kind);

private:
    void updateButtons();

    QList<InterruptedPass> m_passes;
    std::function<void(QList<qint64>)> m_onResume;
    QStandardItemModel *m_model;
    QPushButton *m_resume;
};
