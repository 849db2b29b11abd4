#pragma once

#include "engine/models/PhotoCollection.h"

#include <QPointer>
#include <QWidget>
#include <QCoroTask>

#include <optional>

class LibraryStore;
class QLabel;
class QLineEdit;
class QPushButton;

// Shown instead of the photos of a protected collection that is closed in this session: asks for
// the password and opens the collection. A refused password shows "Wrong password." under the field.
class LockedCollectionView : public QWidget {
    Q_OBJECT
public:
    LockedCollectionView(LibraryStore *store, PhotoCollection collection, QWidget *parent = nullptr);

    const PhotoCollection &collection() const { return m_collection; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    bool canUnlock() const;
    void unlock();

private:
    static QCoro::Task<> unlockTask(QPointer<LockedCollectionView> self);
    void refresh();

    QPointer<LibraryStore> m_store;
    PhotoCollection m_collection;
    bool m_busy = false;
    std::optional<QString> m_error;

    QLineEdit *m_password = nullptr;
    QPushButton *m_unlock = nullptr;
    QLabel *m_errorLabel = nullptr;
};
