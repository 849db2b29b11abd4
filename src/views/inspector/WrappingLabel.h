#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

// A label whose text wraps to the column's width, as QLabel with word wrap, which remembers its
// height at the last few widths until its text or font changes: the inspector's scroll area asks
// the whole column at two widths (with and without its scroll bar) whenever one section changes,
// and QLabel would lay its text out again for each question.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(const QString &text, QWidget *parent = nullptr);

    int heightForWidth(int width) const override;

private:
    struct Known {
        int width = -1;
        int height = 0;
    };
    static constexpr int keptWidths = 4;
    mutable Known m_known[keptWidths];
    mutable int m_next = 0;
    mutable QString m_knownText; // what the heights were measured for
    mutable QFont m_knownFont;
    mutable QMargins m_knownMargins; // with the label's own margin and indent
};
