#pragma once

#include <QWidget>
#include <QCoroTask>

#include <functional>

class LibraryStore;
class ElidedPathLabel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// The Library tab: the open library's name, and the conversion of an older folder library into a
// single library file.
class LibrarySettings : public QWidget {
    Q_OBJECT
public:
    // `convertLibrary` shows the panel that saves the open library as a library file.
    LibrarySettings(LibraryStore *store, std::function<void(QWidget *)> convertLibrary, QWidget *parent = nullptr);

    // The open library's display name; "Korimbel" without one.
    QString currentName() const;
    QString draft() const;
    void setDraft(const QString &draft);
    const QString &status() const { return m_status; }
    // The trimmed draft differs from the current name (composed and decomposed forms count as equal).
    bool canSave() const;
    static bool canSave(const QString &draft, const QString &currentName);

    // Renames the library as typed, then says "Saved.".
    void save();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void redraw();
    QCoro::Task<> rename(QString name);

    LibraryStore *m_store;
    std::function<void(QWidget *)> m_convertLibrary;
    QString m_status;
    QStackedWidget *m_pages;
    QLineEdit *m_name;
    ElidedPathLabel *m_path;
    QLabel *m_statusLabel;
    QPushButton *m_save;
    QGroupBox *m_librarySection;
};
