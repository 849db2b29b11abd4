#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <functional>
#include <optional>

class LibraryStore;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QWidget;

// The sheet that publishes an album or a smart collection as a web gallery: the gallery's options,
// then a working view while the store publishes, then the page's address with Copy link and Open in
// Browser. Failures close the sheet; the store's message line says why.
class PublishSheet : public QDialog {
    Q_OBJECT
public:
    using FileIDSource = std::function<QCoro::Task<QList<qint64>>()>;
    enum class Page { form, working, published };

    PublishSheet(LibraryStore *store, QString scopeName, FileIDSource resolveFileIDs, std::function<void()> onDone,
                 QWidget *parent = nullptr);

    // Between 1 and 32 characters as the user sees them once lower-cased: lowercase letters (letters
    // with case), numeric characters of any script and inner hyphens.
    static bool isValidSubdomain(const QString &subdomain);

    Page page() const;
    bool canPublish() const;
    const std::optional<QString> &publishedURL() const { return m_publishedURL; }
    // How Open in Browser opens an address; the desktop's browser unless replaced (tests).
    void setURLOpener(std::function<void(const QUrl &)> open) { m_openURL = std::move(open); }

    void publish();
    void copyLink() const;
    void openInBrowser() const;

    void reject() override; // Escape: Cancel or Done; nothing while publishing

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildForm();
    QWidget *buildWorking();
    QWidget *buildPublished();
    void refresh();
    void showPublished(const QString &url);
    static QCoro::Task<> publishTask(QPointer<PublishSheet> self);
    // The sheet's own call of `onDone`: it may destroy the sheet.
    void done();

    QPointer<LibraryStore> m_store;
    QString m_scopeName;
    FileIDSource m_resolveFileIDs;
    std::function<void()> m_onDone;
    std::function<void(const QUrl &)> m_openURL;
    bool m_busy = false;
    bool m_titleDefaulted = false;
    std::optional<QString> m_publishedURL;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_warning = nullptr;
    QLineEdit *m_subdomain = nullptr;
    QLineEdit *m_title = nullptr;
    QCheckBox *m_includeOriginals = nullptr;
    QCheckBox *m_watermark = nullptr;
    QLineEdit *m_watermarkText = nullptr;
    QCheckBox *m_usePassword = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_publish = nullptr;
    QPushButton *m_done = nullptr;
    QLabel *m_address = nullptr;
};
