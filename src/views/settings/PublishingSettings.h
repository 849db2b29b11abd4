#pragma once

#include "engine/Keychain.h"

#include <QWidget>
#include <QCoroTask>

#include <memory>

class Defaults;
class QLineEdit;

// The Publishing tab: the web publishing service's address (a user default) and the token that
// authorises uploads (kept in the keyring only, saved as it is typed).
class PublishingSettings : public QWidget {
    Q_OBJECT
public:
    PublishingSettings(Defaults &defaults, Keychain keychain = Keychain(), QWidget *parent = nullptr);
    ~PublishingSettings() override;

    QString publishToken() const;
    // Reads the stored token into the field (what showing the tab does).
    QCoro::Task<> loadToken();
    // No keyring write is in flight or waiting.
    bool tokenSaved() const;

    static inline const QString serverURLKey = QStringLiteral("publishServerURL");

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct TokenWrites;

    Keychain m_keychain;
    std::shared_ptr<TokenWrites> m_writes;
    QLineEdit *m_token;
    // Raised by every edit of the token: a load that began before it does not overwrite it.
    quint64 m_edits = 0;
};
