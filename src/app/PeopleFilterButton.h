#pragma once

#include "app/FilterPopoverButton.h"

#include <QCoroTask>

class FaceImageLoader;
class PeopleFilterModel;
class QButtonGroup;
class QLabel;
class QLineEdit;

// The people filter of the filter bar: a button that shows how many persons are chosen and opens
// a popover listing the persons and pets, searchable by name, where rows choose persons and a
// match picker says whether a photo must show any or all of them. The choice lives in the store.
class PeopleFilterButton : public FilterPopoverButton {
    Q_OBJECT
public:
    explicit PeopleFilterButton(LibraryStore *store, QWidget *parent = nullptr);

    QLineEdit *queryField() const { return m_query; }
    QWidget *matchSection() const { return m_matchSection; }
    QLabel *matchCaption() const { return m_matchCaption; }
    PeopleFilterModel *model() const { return m_model; }
    QLabel *noMatch() const { return m_noMatch; }

    static QString helpText(qsizetype selected);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void buildPopover(QWidget *content, QVBoxLayout *column) override;
    void showContent() override;

private:
    void showLabel();
    QCoro::Task<> loadPersons();

    bool m_loadedOnScreen = false;
    QLineEdit *m_query = nullptr;
    QWidget *m_matchSection = nullptr;
    QButtonGroup *m_matchGroup = nullptr;
    QLabel *m_matchCaption = nullptr;
    PeopleFilterModel *m_model = nullptr;
    FaceImageLoader *m_faces = nullptr;
    QLabel *m_noMatch = nullptr;
};
