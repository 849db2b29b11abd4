#pragma once

#include "engine/models/DupMember.h"
#include "views/browse/PreviewLoader.h"

#include <QPixmap>
#include <QUrl>
#include <QWidget>

#include <optional>

class BusyIndicator;
class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QToolButton;

// One copy of a duplicate group shown large over the review, on black: its picture fetched whole
// from the engine's cached rendering (not through the thumbnail cache), its file name and a line
// of folder, size and date that can be selected. A click anywhere or the close button asks to
// close it; it fades in and out.
class EnlargedMemberOverlay : public QWidget {
    Q_OBJECT
public:
    explicit EnlargedMemberOverlay(QWidget *parent = nullptr);

    // Shows the member (fading in when hidden) and fetches its picture from `url`.
    void showMember(const DupMember &member, const QUrl &url);
    // Fades out, then hides.
    void dismiss();

    const std::optional<DupMember> &member() const { return m_member; }
    const QUrl &url() const { return m_url; }
    bool hasPicture() const { return !m_picture.isNull(); }
    QLabel *nameLabel() const { return m_name; }
    QLabel *captionLabel() const { return m_caption; }
    QToolButton *closeButton() const { return m_close; }
    BusyIndicator *progress() const { return m_progress; }
    PreviewLoader &loader() { return m_loader; }

    // "<folder>  ·  <width>×<height>  ·  <size>  ·  <date>".
    static QString captionText(const DupMember &member);
    static constexpr int fadeMs = 180;

signals:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void loaded(const QUrl &url, const PreviewLoader::Picture &picture);
    QRect pictureArea() const;
    void fade(qreal to);

    PreviewLoader m_loader;
    std::optional<DupMember> m_member;
    QUrl m_url;
    QImage m_picture;
    QPixmap m_scaled;
    QLabel *m_name;
    QLabel *m_caption;
    QToolButton *m_close;
    BusyIndicator *m_progress;
    QGraphicsOpacityEffect *m_opacity;
    QPropertyAnimation *m_fade;
    bool m_closing = false;
};
