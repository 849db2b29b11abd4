#pragma once

#include "store/LibraryStore.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class BusyIndicator;
class QLabel;
class QPushButton;
class QFrame;

// The sheet for the copies marked "delete" that live in the photo library: it warns that they
// live there, lets the user pick how to hand them back (a review album, the library's own delete,
// or a report), runs that through the store and shows the outcome. It keeps only the choice, a
// busy flag and the last result.
class CloudCullSheet : public QDialog {
    Q_OBJECT
public:
    using Mode = LibraryStore::CloudDeleteMode;
    using Result = LibraryStore::CloudCullResult;

    explicit CloudCullSheet(LibraryStore *store, QWidget *parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    bool busy() const { return m_busy; }
    const std::optional<Result> &result() const { return m_result; }
    // Runs the chosen mode through the store.
    void run();

    QLabel *titleLabel() const { return m_title; }
    QLabel *warningLabel() const { return m_warning; }
    QFrame *resultBox() const { return m_resultBox; }
    QLabel *resultLabel() const { return m_resultText; }
    QLabel *resultSymbolLabel() const { return m_resultSymbol; }
    QPushButton *actionButton() const { return m_action; }
    QPushButton *closeButton() const { return m_close; }
    QWidget *modeRow(Mode mode) const;
    BusyIndicator *progress() const { return m_progress; }

    // "Handle <n> Apple Photos duplicate(s)".
    static QString titleText(qsizetype count);
    static QString rowTitle(Mode mode);
    static QString actionLabel(Mode mode);
    static QString resultMessage(const Result &result);
    // The result's symbol and its colour: a red octagon for an error, else a green check.
    static QString resultSymbol(const Result &result);
    static QColor resultColor(const Result &result);

    static constexpr int sheetWidth = 480;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static QCoro::Task<> runTask(QPointer<CloudCullSheet> sheet, LibraryStore *store, Mode mode);
    void refresh();
    void showResult();

    LibraryStore *m_store;
    Mode m_mode = Mode::album;
    bool m_busy = false;
    std::optional<Result> m_result;
    QLabel *m_title;
    QLabel *m_warning;
    QList<std::pair<Mode, QWidget *>> m_rows;
    QHash<QWidget *, QLabel *> m_rowMarks;
    QFrame *m_resultBox;
    QLabel *m_resultSymbol;
    QLabel *m_resultText;
    QPushButton *m_close;
    QPushButton *m_action;
    BusyIndicator *m_progress;
};
