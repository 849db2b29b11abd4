#pragma once

#include "views/settings/ReleaseNote.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

// The sheet that shows one build's release notes. "Continue" hands the check box's state to
// `onDone`; the caller closes the sheet.
class WhatsNewView : public QDialog {
    Q_OBJECT
public:
    WhatsNewView(ReleaseNote note, std::function<void(bool dontShowAgain)> onDone, QWidget *parent = nullptr);

    const ReleaseNote &note() const { return m_note; }
    bool dontShowAgain() const;

    QLabel *versionLabel() const { return m_version; }
    QLabel *headlineLabel() const { return m_headline; } // null without a headline
    QCheckBox *dontShowAgainBox() const { return m_dontShowAgain; }
    QPushButton *continueButton() const { return m_continue; }
    // One row per change, in order: its symbol label and its text label.
    QList<QLabel *> changeSymbols() const { return m_symbols; }
    QList<QLabel *> changeTexts() const { return m_texts; }

    static QString versionText(const ReleaseNote &note);

private:
    QWidget *makeHeader();
    QWidget *makeChanges();

    ReleaseNote m_note;
    std::function<void(bool)> m_onDone;
    QLabel *m_version = nullptr;
    QLabel *m_headline = nullptr;
    QCheckBox *m_dontShowAgain = nullptr;
    QPushButton *m_continue = nullptr;
    QList<QLabel *> m_symbols;
    QList<QLabel *> m_texts;
};
