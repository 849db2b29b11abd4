#pragma once

#include <QUrl>
#include <QWidget>

#include <optional>

class ThumbnailImage;

// The picture of one copy in a duplicate card: its thumbnail from the shared cache on a plain
// placeholder, the outline that tells the selected or kept copy, and the keep badge.
class DuplicateMemberPreview : public QWidget {
    Q_OBJECT
public:
    enum class Outline { none, accent, green };

    explicit DuplicateMemberPreview(QWidget *parent = nullptr);
    ~DuplicateMemberPreview() override;

    static constexpr qreal cornerRadius = 6;
    static constexpr qreal outlineWidth = 3;

    // The picture at `url`, shown `width` points wide and three quarters of that high.
    void setSource(const std::optional<QUrl> &url, double width);
    void setOutline(Outline outline);
    void setKeepBadge(bool shown);

    Outline outline() const { return m_outline; }
    bool showsKeepBadge() const { return m_keepBadge; }
    const ThumbnailImage &thumbnail() const { return *m_thumbnail; }

signals:
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateFrame();

    ThumbnailImage *m_thumbnail;
    Outline m_outline = Outline::none;
    bool m_keepBadge = false;
};
