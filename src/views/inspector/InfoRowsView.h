#pragma once

#include <QHash>
#include <QHashFunctions>
#include <QIcon>
#include <QList>
#include <QStaticText>
#include <QString>
#include <QWidget>

// The rows of an inspector section drawn by one widget: label and value pairs (the value to the
// trailing edge, wrapping), notes across the full width, and score bars. The inspector fills it for
// every photo the focus moves to; rows equal to the shown ones change nothing, and other rows
// repaint their own band alone (its height changes only when the rows take more or fewer lines),
// so a new photo lays out no widget tree and shapes no text twice.
class InfoRowsView : public QWidget {
    Q_OBJECT
public:
    struct Row {
        enum class Kind { pair, note, score };
        Kind kind = Kind::pair;
        QString label;      // pair, score: the name on the left
        QString text;       // pair: the value; note: the text; score: the value's text
        double score = 0;   // score: 0…1
        bool italic = false;
        bool caption = false;   // note: in the caption font
        bool secondary = false; // note: in the secondary colour
        QString symbol;         // note: a symbol before the text
        friend bool operator==(const Row &, const Row &) = default;
    };

    static Row pair(const QString &label, const QString &value);
    static Row note(const QString &text, bool caption, bool italic, bool secondary, const QString &symbol = {});
    static Row score(const QString &label, double value, const QString &text);

    explicit InfoRowsView(QWidget *parent = nullptr);

    void setRows(const QList<Row> &rows);
    const QList<Row> &rows() const { return m_rows; }
    // The texts shown, top to bottom (labels before their values).
    QStringList texts() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int spacing = 6;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Where a row's parts go; their texts are laid out for those widths when painted.
    struct Placed {
        QRect band; // the row across the whole width
        QRect label;
        QRect text;
        QRect bar;
        bool labelOneLine = false;
    };
    // Where each row goes at `width`; the total height in `height`.
    QList<Placed> place(int width, int *height) const;
    const QFont &fontOf(const Row &row) const;
    // Paints what of the row lies in `clip`.
    void paintRow(QPainter &painter, const Row &row, const Placed &at, const QRect &clip) const;
    static QRect valueArea(const Row &row, const Placed &at);

    // A text laid out for a width, kept by what it shows: the next photo's rows share most labels
    // and many values (camera, lens), and the layout asks for heights at a few widths in turn.
    struct ShapeKey {
        QString text;
        int font = 0; // which of the fonts below
        int width = 0;
        int alignment = 0;
        bool oneLine = false;
        friend bool operator==(const ShapeKey &, const ShapeKey &) = default;
        friend size_t qHash(const ShapeKey &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.text, key.font, key.width, key.alignment, key.oneLine);
        }
    };
    struct Shaped {
        QStaticText text;
        int height = 0;
    };
    QStaticText shaped(const QString &text, const QFont &font, int width, Qt::Alignment alignment, int *height,
                       bool oneLine = false) const;
    int heightOf(const QString &text, const QFont &font, int width, Qt::Alignment alignment, bool oneLine) const;
    // The text's width on one line, measured once: labels repeat from photo to photo.
    int advance(const QString &text, const QFont &font) const;
    int fontIndex(const QFont &font) const;

    QList<Row> m_rows;
    QFont m_callout;
    QFont m_caption;
    QFont m_calloutItalic;
    QFont m_captionItalic;
    QFont m_digits;
    mutable int m_placedWidth = -1;
    mutable int m_placedHeight = 0;
    mutable QList<Placed> m_placed;
    mutable QHash<ShapeKey, Shaped> m_shaped;
    mutable QHash<std::pair<int, QString>, int> m_advances;
    mutable int m_lineHeights[5] = {-1, -1, -1, -1, -1}; // one line of each font
};
