#pragma once

#include "engine/models/ImageItem.h"
#include "engine/models/LightroomInfo.h"
#include "engine/models/Person.h"
#include "views/inspector/BatchInspector.h"
#include "views/inspector/EXIFEditor.h"

#include <QCheckBox>
#include <QCoroTask>
#include <QPushButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AsyncImage;
class FaceImageLoader;
class InspectorGrid;
class LibraryStore;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

// The inspector column: everything known about the focused photo (decision, the engine's verdict,
// caption, people, file, EXIF with its editor, Lightroom edits, the AI assessment and the other
// frames of its group), or the batch inspector for two or more selected photos. It changes nothing
// of the window's own; it asks through its callbacks.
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
    QPushButton *keepButton() const { return m_keepButton; }
    QPushButton *revealButton() const { return m_revealButton; }
    QPushButton *editButton() const { return m_editButton; }
    QPushButton *openGroupButton() const { return m_openGroupButton; }
    InspectorGrid *siblingsGrid() const { return m_siblingsGrid; }
    InspectorGrid *peopleGrid() const { return m_peopleGrid; }

    // Reads the caption, Lightroom information and people of the photo together and shows them
    // when the photo is still the one shown; a failed read shows as nothing.
    QCoro::Task<> load(qint64 id);

signals:
    // The engine readings of a load were applied (or dropped as late).
    void loadFinished(qint64 id);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showPage(Page page);
    void photoDidAppear();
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
    void editsSwitchDidToggle(bool on);
    QCoro::Task<> checkFile(QString path, quint64 generation);
    QCoro::Task<> keep(qint64 id);
    QCoro::Task<> develop(ImageItem photo, bool apply);
    void paintSibling(QPainter &painter, const QRect &cell, int row);
    void paintPerson(QPainter &painter, const QRect &cell, int row);

    QWidget *section(const QString &name);
    QVBoxLayout *sectionBody(QWidget *section, const QString &title);

    QPointer<LibraryStore> m_store;
    Actions m_actions;
    QStackedLayout *m_pages;
    QWidget *m_emptyPage;
    QScrollArea *m_photoPage;
    BatchInspector *m_batch;
    Page m_page = Page::empty;

    std::optional<ImageItem> m_item;
    QList<ImageItem> m_siblings;
    QString m_description;
    LightroomInfo m_lightroom;
    QList<Person> m_people;
    bool m_editingEXIF = false;
    bool m_developing = false;
    bool m_editsOn = false;
    std::optional<bool> m_fileExists;
    QString m_checkedPath;
    quint64 m_generation = 0;
    std::optional<qint64> m_activeJobID;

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
    QWidget *m_exifBody;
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
