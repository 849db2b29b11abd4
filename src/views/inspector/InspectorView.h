#pragma once

#include "engine/models/ImageItem.h"
#include "engine/models/LightroomInfo.h"
#include "engine/models/Person.h"
#include "views/inspector/BatchInspector.h"
#include "views/inspector/EXIFEditor.h"
#include "views/inspector/SiblingCellPainter.h"

#include <QCheckBox>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QUrl>
#include <QPushButton>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class AsyncImage;
class BadgeView;
class EngineClient;
class FaceImageLoader;
class FileNameLabel;
class InfoRowsView;
class InspectorGrid;
class LibraryStore;
class PathLinesLabel;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

// The inspector column: everything known about the focused photo (decision, the engine's verdict,
// caption, people, file, EXIF with its editor, Lightroom edits, the AI assessment and the other
// frames of its group), or the batch inspector for two or more selected photos. It changes nothing
// of the window's own; it asks through its callbacks.
//
// Culling moves the focus many times a second, so a new photo costs little and the same each time:
// its sections are built once and only their texts change, from what the store already holds.
// What takes a request or a disk (the engine's three readings, whether the file is on disk, the
// previews of the other frames) waits until the focus rests on a photo for `restDelay`; a photo
// the focus has left asks for nothing. Texts from the engine are shown cut to their place
// (ElidedText), so a damaged reply with megabytes in one text costs what a short one does.
class InspectorView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const ImageItem &)> onOpen;
        std::function<void(qint64)> onOpenPerson;
        std::function<void(const QString &)> onOpenGroup;
        std::function<void()> onClearSelection;
    };
    enum class Page { empty, photo, batch };

    InspectorView(LibraryStore *store, Actions actions, QWidget *parent = nullptr);
    ~InspectorView() override;

    void setInputs(const std::optional<ImageItem> &item, const QList<ImageItem> &selectedItems);
    const std::optional<ImageItem> &item() const { return m_item; }
    Page page() const { return m_page; }
    BatchInspector *batch() const { return m_batch; }

    // What the engine told about the shown photo, kept here rather than in the store.
    const QString &description() const { return m_description; }
    const LightroomInfo &lightroom() const { return m_lightroom; }
    const QList<Person> &people() const { return m_people; }
    bool editingEXIF() const { return m_editingEXIF; }
    void setEditingEXIF(bool value);
    bool developing() const { return m_developing; }
    bool editsOn() const { return m_editsOn; }
    // Whether the shown photo's file is on disk; none while that is being found out.
    std::optional<bool> fileExists() const { return m_fileExists; }
    EXIFEditor *exifEditor() const { return m_exifEditor; }
    QCheckBox *editedPreviewSwitch() const { return m_editsSwitch; }
    // Every text the one-photo page shows now, top to bottom (for tests and accessibility checks).
    QStringList shownTexts() const;
    // The section titles shown now, in order.
    QStringList sectionTitles() const;
    // The banner's Keep, while the banner shows.
    QPushButton *keepButton() const { return m_banner->isHidden() ? nullptr : m_keepButton.data(); }
    QPushButton *revealButton() const { return m_revealButton; }
    // The EXIF section's Edit, while the editor is closed.
    QPushButton *editButton() const { return m_editButton->isHidden() ? nullptr : m_editButton; }
    QPushButton *openGroupButton() const { return m_openGroupButton; }
    InspectorGrid *siblingsGrid() const { return m_siblingsGrid; }
    InspectorGrid *peopleGrid() const { return m_peopleGrid; }

    // Reads the caption, Lightroom information and people of the photo together (or its people
    // alone) and shows them when the photo is still the one shown; a failed read shows as nothing.
    enum class Readings { all, people };
    QCoro::Task<> load(qint64 id, Readings readings = Readings::all);

    // How long the focus rests on a photo before its readings are asked for (on the store's clock).
    static constexpr std::chrono::milliseconds restDelay{150};
    // Whether the focus has rested on the shown photo.
    bool rested() const { return m_rested; }

signals:
    // The engine readings of a load were applied (or dropped as late).
    void loadFinished(qint64 id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // A label on the left and its value on the right, made once and filled per photo.
    struct InfoRow {
        QWidget *widget = nullptr;
        QLabel *label = nullptr;
        QLabel *value = nullptr;
        void set(const QString &name, const QString &text) const;
    };

    void showPage(Page page);
    void photoDidAppear();
    QCoro::Task<> afterRest(quint64 generation);
    void refreshPhoto();
    void refreshHeader();
    void refreshBanner();
    void refreshDescription();
    void refreshPeople();
    void refreshSource();
    void refreshExif();
    void refreshLightroom();
    void refreshAssessment();
    void refreshSiblings();
    void activeJobDidChange();
    // The engine answers again: readings of the shown photo that could not reach it are asked again.
    void engineDidAnswer();
    void personsDidChange();
    // The people in the photo; none when the read fails, a TransferError when the engine is out of reach.
    static QCoro::Task<QList<Person>> readPeople(EngineClient client, qint64 id);
    // Whether the photo page shows `id` still, as it did at `generation`.
    bool stillShows(qint64 id, quint64 generation) const;
    void editsSwitchDidToggle(bool on);
    QCoro::Task<> checkFile(QString path, quint64 generation);
    QCoro::Task<> keep(qint64 id);
    QCoro::Task<> develop(ImageItem photo, bool apply);
    // A photo's preview address and its text, worked out once per photo, version and file: stepping
    // through a burst asks for the same few again and again.
    struct Preview {
        qint64 version = 0;
        QString path;
        QString cachePath;
        QUrl url;
        QString text;
    };
    const Preview &previewOf(const QUrl &base, const ImageItem &photo);
    void requestSiblingPreviews();
    void paintSibling(QPainter &painter, const QRect &cell, int row);
    void paintPerson(QPainter &painter, const QRect &cell, int row);

    QWidget *section(const QString &name);
    QVBoxLayout *sectionBody(QWidget *section, const QString &title);
    QLabel *sectionTitle(QWidget *section, const QString &title);
    InfoRow infoRow(QWidget *parent);
    void buildHeader();
    void buildBanner();
    void buildDescription();
    void buildSource();
    void buildExif();
    void buildAssessment();
    void buildSiblings();

    QPointer<LibraryStore> m_store;
    Actions m_actions;
    QStackedLayout *m_pages;
    QWidget *m_emptyPage;
    QScrollArea *m_photoPage;
    BatchInspector *m_batch;
    Page m_page = Page::empty;

    std::optional<ImageItem> m_item;
    QList<ImageItem> m_siblings;
    QList<QUrl> m_siblingURLs; // each sibling's preview, worked out once per list of siblings
    QUrl m_previewBase;
    QHash<qint64, Preview> m_previewsByPhoto;
    QString m_description;
    LightroomInfo m_lightroom;
    QList<Person> m_people;
    bool m_editingEXIF = false;
    bool m_developing = false;
    bool m_editsOn = false;
    bool m_rested = false;
    std::optional<bool> m_fileExists;
    QString m_checkedPath;
    quint64 m_generation = 0;
    std::optional<qint64> m_activeJobID;
    // A reading of the shown photo got no answer from the engine (it was down or restarting).
    bool m_readingsUnreached = false;

    QWidget *m_column;
    QWidget *m_header;
    QWidget *m_banner;
    QWidget *m_descriptionSection;
    QWidget *m_peopleSection;
    QWidget *m_sourceSection;
    QWidget *m_exifSection;
    QWidget *m_lightroomSection;
    QWidget *m_assessmentSection;
    QWidget *m_siblingsSection;
    // Header
    FileNameLabel *m_name = nullptr;
    BadgeView *m_badge = nullptr;
    // Banner
    QLabel *m_bannerReasons = nullptr;
    QLabel *m_bannerComment = nullptr;
    // Description
    QLabel *m_descriptionText = nullptr;
    QLabel *m_descriptionPlaceholder = nullptr;
    // Source file
    PathLinesLabel *m_path = nullptr;
    QWidget *m_missing = nullptr;
    // EXIF
    QWidget *m_exifBody;
    QLabel *m_noExif = nullptr;
    InfoRowsView *m_exifRows = nullptr;
    // AI assessment
    InfoRowsView *m_assessmentRows = nullptr;
    // Siblings
    QLabel *m_siblingsTitle = nullptr;
    QStringList m_siblingTips;
    QStringList m_peopleTips;
    // A sibling's preview cut to its cell, and the picture it was cut from.
    struct SiblingPicture {
        qint64 source = 0;
        QImage picture;
    };
    QHash<QUrl, SiblingPicture> m_siblingPictures;
    SiblingCellPainter m_siblingCells;
    QPointer<EXIFEditor> m_exifEditor;
    QPointer<QCheckBox> m_editsSwitch;
    QPointer<QPushButton> m_keepButton;
    QPushButton *m_revealButton = nullptr;
    QPushButton *m_editButton = nullptr;
    QPointer<QPushButton> m_openGroupButton;
    InspectorGrid *m_siblingsGrid;
    InspectorGrid *m_peopleGrid;
    FaceImageLoader *m_faces;
    AsyncImage *m_previews;
};
