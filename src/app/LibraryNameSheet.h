#pragma once

#include <QDialog>
#include <QUrl>
#include <QCoroTask>

#include <functional>

class LibraryStore;
class QLineEdit;
class QPushButton;

// Asks for a display name right after a new library was created and connected.
class LibraryNameSheet : public QDialog {
    Q_OBJECT
public:
    using Rename = std::function<QCoro::Task<>(QString)>;

    LibraryNameSheet(LibraryStore *store, QUrl url, Rename rename, QWidget *parent = nullptr);

    QUrl url() const { return m_url; }
    QString draft() const;
    QLineEdit *nameField() const { return m_field; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *skipButton() const { return m_skip; }

    // Text with spaces, tabs and other horizontal blanks removed from both ends; line breaks stay.
    static QString trimmedName(const QString &text);

    // Skip: closes without storing a name.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void save();
    void updateSaveEnabled();

    LibraryStore *m_store;
    QUrl m_url;
    Rename m_rename;
    QLineEdit *m_field;
    QPushButton *m_skip;
    QPushButton *m_save;
};
