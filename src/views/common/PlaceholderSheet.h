#pragma once

#include <QDialog>

#include <functional>

class PlaceholderView;
class QPushButton;

// A plainly labelled stand-in for a sheet that is still to come: its name, a line on what it was
// given, and Close.
class PlaceholderSheet : public QDialog {
    Q_OBJECT
public:
    // `onClose` runs when the user closes the sheet (Close, Escape, the window's close button).
    PlaceholderSheet(const QString &title, const QString &details, std::function<void()> onClose,
                     QWidget *parent = nullptr);

    PlaceholderView *placeholder() const { return m_placeholder; }
    QPushButton *closeButton() const { return m_close; }

    void reject() override;

private:
    PlaceholderView *m_placeholder;
    QPushButton *m_close;
    std::function<void()> m_onClose;
};
