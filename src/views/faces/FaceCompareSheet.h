#pragma once

#include "engine/models/Person.h"

#include <QDialog>

#include <functional>

class LibraryStore;
class QLabel;
class QPushButton;

// Two persons side by side with the question whether they are the same. It changes nothing
// itself: "Same person" and "Different" run the opener's callbacks, then the sheet closes;
// "Cancel" (or Escape) only closes it.
class FaceCompareSheet : public QDialog {
    Q_OBJECT
public:
    FaceCompareSheet(LibraryStore *store, const Person &personA, const Person &personB, std::function<void()> onSame,
                     std::function<void()> onDifferent, QWidget *parent = nullptr);

    // "Are these the same pet?" when the first person is a pet, else "… person?".
    static QString title(const Person &personA);

    QString titleText() const;
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *differentButton() const { return m_different; }
    QPushButton *sameButton() const { return m_same; }
    // The photo-count lines under the two faces.
    QStringList countLines() const;

private:
    QWidget *column(LibraryStore *store, const Person &person);

    QLabel *m_title;
    QPushButton *m_cancel;
    QPushButton *m_different;
    QPushButton *m_same;
    QList<QLabel *> m_counts;
};
