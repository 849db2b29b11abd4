#pragma once

#include "engine/models/DupMember.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

class DuplicateMemberPreview;
class QPushButton;

// One copy in a duplicate card: its picture, file name, folder, date, resolution and size, the
// Keep and Delete buttons and the engine's reason. The text lines are painted at places worked out
// by the same rules that give the tile's height, so a list can know a card's height without
// building it.
class DuplicateMemberTile : public QWidget {
    Q_OBJECT
public:
    // Which of the member's lines are shown in orange: the ones whose value differs in the group.
    struct Differences {
        bool folder = false;
        bool date = false;
        bool resolutionOrSize = false;
        friend bool operator==(const Differences &, const Differences &) = default;
    };

    explicit DuplicateMemberTile(QWidget *parent = nullptr);

    void setMember(const DupMember &member, const QUrl &preview, double tileSize, const Differences &differences,
                   bool selected);
    const DupMember &member() const { return m_member; }

    DuplicateMemberPreview *preview() const { return m_preview; }
    QPushButton *keepButton() const { return m_keep; }
    QPushButton *deleteButton() const { return m_delete; }

    // The lines as shown (elided) and their colours, for the eye and for tests.
    QString nameText() const { return m_name; }
    QStringList folderLines() const { return m_folderLines; }
    QString dateText() const { return m_date; }
    QString sizeText() const { return m_sizeLine; }
    QString reasonText() const { return m_member.reason; }
    QColor folderColor() const;
    QColor dateColor() const;
    QColor sizeColor() const;
    QColor reasonColor() const;
    // The width of every text line.
    qreal textWidth() const { return m_tileSize; }

    // "<width>×<height> · <size>".
    static QString sizeLine(const DupMember &member);
    // The folder in at most two lines of `width`, cut in the middle when it needs more.
    static QStringList wrapFolder(const QString &folder, qreal width);
    // The tile's height for this member at this tile size.
    static int heightFor(const DupMember &member, double tileSize);
    // The height of the small bordered buttons.
    static int buttonHeight();

signals:
    void selectRequested();
    void enlargeRequested();
    void keepRequested();
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void placeChildren();
    QColor secondary() const;

    DupMember m_member;
    double m_tileSize = 200;
    Differences m_differences;
    DuplicateMemberPreview *m_preview;
    QPushButton *m_keep;
    QPushButton *m_delete;
    QString m_name;
    QStringList m_folderLines;
    QString m_date;
    QString m_sizeLine;
    int m_reasonHeight = 0;
    bool m_bound = false;
};
