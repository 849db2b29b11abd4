#pragma once

#include "engine/models/ImageItem.h"
#include "views/inspector/EXIFValues.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

class EngineClient;
class LibraryStore;
class QCheckBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;

// Edits a photo's camera metadata inline in the inspector and saves it to the engine's catalog.
// Fields the user leaves alone send the photo's values exactly; a number that does not read sends
// nothing and says which field is wrong.
class EXIFEditor : public QWidget {
    Q_OBJECT
public:
    EXIFEditor(const ImageItem &item, LibraryStore *store, QWidget *parent = nullptr);

    // Fills the form again for another photo (what was typed is dropped).
    void setItem(const ImageItem &item);
    const ImageItem &item() const { return m_item; }
    bool saving() const { return m_saving; }
    EXIFFields fields() const;
    const EXIFFields &prefilled() const { return m_prefilled; }

    QLineEdit *makeField() const { return m_make; }
    QLineEdit *modelField() const { return m_model; }
    QLineEdit *isoField() const { return m_iso; }
    QLineEdit *apertureField() const { return m_aperture; }
    QLineEdit *shutterField() const { return m_shutter; }
    QLineEdit *focalField() const { return m_focal; }
    QCheckBox *dateBox() const { return m_hasDate; }
    QDateTimeEdit *dateField() const { return m_date; }
    QLineEdit *latitudeField() const { return m_latitude; }
    QLineEdit *longitudeField() const { return m_longitude; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Saves the form; ends with done() on success. A failure goes to the message line and the form
    // stays as typed.
    QCoro::Task<> save();

signals:
    // Editing is over: cancelled, or saved.
    void done();

private:
    // Puts the values to the engine; the photo as it saved them.
    static QCoro::Task<ImageItem> sendValues(EngineClient engine, qint64 id, QJsonObject body);
    void fill(const EXIFFields &fields);
    void setSaving(bool value);
    QLineEdit *addField(class QFormLayout *form, const QString &label, const QString &placeholder, int width);

    ImageItem m_item;
    QPointer<LibraryStore> m_store;
    EXIFFields m_prefilled;
    bool m_saving = false;
    QLineEdit *m_make;
    QLineEdit *m_model;
    QLineEdit *m_iso;
    QLineEdit *m_aperture;
    QLineEdit *m_shutter;
    QLineEdit *m_focal;
    QCheckBox *m_hasDate;
    QDateTimeEdit *m_date;
    QLineEdit *m_latitude;
    QLineEdit *m_longitude;
    QPushButton *m_cancel;
    QPushButton *m_save;
};
