/*
 * Shows one photo's camera metadata as editable text and writes the edits back through the store.
 * setItem() has EXIFEditing::prefill() turn the photo into text, keeps that as m_prefilled and
 * puts it in the widgets. save() reads the widgets with fields() and lets valuesToSave() compare
 * them with m_prefilled, which is how an untouched field is told from an edited one. A problem
 * found there is reported and ends the save; otherwise the values go to the store's writePhoto(),
 * and done() follows when a saved photo comes back.
 */
#include "views/inspector/EXIFEditor.h"

#include "engine/EngineClient.h"
#include "store/LibraryStore.h"
#include "store/MessageBoard.h"
#include "views/common/TextStyle.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

EXIFEditor::EXIFEditor(const ImageItem &item, LibraryStore *store, QWidget *parent)
    : QWidget(parent), m_item(item), m_store(store), m_hasDate(new QCheckBox(QStringLiteral("Capture date"), this)),
      m_date(new QDateTimeEdit(this)), m_cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      m_save(new QPushButton(QStringLiteral("Save"), this))
{
    setObjectName(QStringLiteral("EXIFEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(4);
    // The call order is the row order of the form, with the date box and date field placed between
    // focal length and latitude.
    m_make = addField(form, QStringLiteral("Make"), QStringLiteral("e.g. Sony"), 150);
    m_model = addField(form, QStringLiteral("Model"), QStringLiteral("e.g. ILCE-7M4"), 150);
    m_iso = addField(form, QStringLiteral("ISO"), QString(), 90);
    m_aperture = addField(form, QStringLiteral("Aperture ƒ"), QString(), 90);
    m_shutter = addField(form, QStringLiteral("Shutter"), QStringLiteral("1/250 or 0.004"), 130);
    m_focal = addField(form, QStringLiteral("Focal (mm)"), QString(), 90);
    m_hasDate->setObjectName(QStringLiteral("captureDate"));
    TextStyle::apply(m_hasDate, TextStyle::Font::callout);
    form->addRow(m_hasDate);
    m_date->setObjectName(QStringLiteral("captureDateField"));
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    // The field holds a bare wall-clock time labelled UTC, so the computer's own zone and its
    // daylight-saving gaps cannot shift what is shown. The real offset is kept apart, in
    // m_prefilled.
    m_date->setTimeSpec(Qt::UTC);
    m_date->setCalendarPopup(true);
    TextStyle::apply(m_date, TextStyle::Font::callout);
    form->addRow(m_date);
    m_latitude = addField(form, QStringLiteral("Latitude"), QString(), 90);
    m_longitude = addField(form, QStringLiteral("Longitude"), QString(), 90);
    column->addLayout(form);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel->setObjectName(QStringLiteral("cancelEXIF"));
    m_save->setObjectName(QStringLiteral("saveEXIF"));
    m_save->setDefault(true);
    m_save->setAutoDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    connect(m_hasDate, &QCheckBox::toggled, m_date, &QWidget::setVisible);
    connect(m_cancel, &QPushButton::clicked, this, &EXIFEditor::done);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    // Return in any field saves, as the form's default action.
    for (QLineEdit *field : {m_make, m_model, m_iso, m_aperture, m_shutter, m_focal, m_latitude, m_longitude})
        connect(field, &QLineEdit::returnPressed, this, [this] {
            // Disabling the Save button does not stop Return in a field, so the running save is
            // tested here too.
            if (!m_saving)
                save();
        });
    // Needs every field to exist already, because fill() writes to all of them.
    setItem(item);
}

QLineEdit *EXIFEditor::addField(QFormLayout *form, const QString &label, const QString &placeholder, int width)
{
    auto *field = new QLineEdit(this);
    field->setPlaceholderText(placeholder);
    field->setFixedWidth(width);
    field->setAlignment(Qt::AlignRight);
    TextStyle::apply(field, TextStyle::Font::callout);
    auto *caption = new QLabel(label, this);
    TextStyle::apply(caption, TextStyle::Font::callout);
    TextStyle::makeSecondary(caption);
    form->addRow(caption, field);
    return field;
}

void EXIFEditor::setItem(const ImageItem &item)
{
    m_item = item;
    // The current time serves as the proposed date when the photo has no readable one; the box
    // then stays unticked.
    m_prefilled = EXIFEditing::prefill(item, QDateTime::currentDateTime());
    fill(m_prefilled);
}

void EXIFEditor::fill(const EXIFFields &f)
{
    m_make->setText(f.make);
    m_model->setText(f.model);
    m_iso->setText(f.iso);
    m_aperture->setText(f.aperture);
    m_shutter->setText(f.shutter);
    m_focal->setText(f.focal);
    m_hasDate->setChecked(f.hasDate);
    m_date->setDateTime(f.date);
    // toggled() fires on a change of state alone. On a first fill without a date the box is
    // already unticked, so without this line the date field would stay visible.
    m_date->setVisible(f.hasDate);
    m_latitude->setText(f.latitude);
    m_longitude->setText(f.longitude);
}

EXIFFields EXIFEditor::fields() const
{
    EXIFFields f;
    f.make = m_make->text();
    f.model = m_model->text();
    f.iso = m_iso->text();
    f.aperture = m_aperture->text();
    f.shutter = m_shutter->text();
    f.focal = m_focal->text();
    f.hasDate = m_hasDate->isChecked();
    const QDateTime shown = m_date->dateTime();
    // Rebuilt as UTC from the shown date and time, in the same form prefill() uses, so that
    // valuesToSave() can compare the two dates directly.
    f.date = QDateTime(shown.date(), shown.time(), Qt::UTC);
    // The form shows the time in the photo's own offset and saves it in that offset.
    f.offsetSeconds = m_prefilled.offsetSeconds;
    f.latitude = m_latitude->text();
    f.longitude = m_longitude->text();
    return f;
}

void EXIFEditor::setSaving(bool value)
{
    m_saving = value;
    // Save alone is disabled; the fields and Cancel stay usable while the write runs.
    m_save->setEnabled(!value);
}

QCoro::Task<> EXIFEditor::save()
{
    const QPointer<EXIFEditor> self(this);
    const QPointer<LibraryStore> store = m_store;
    if (m_saving || !store)
        co_return;
    const qint64 id = m_item.id;
    // The form is read before the first suspension, so later typing or a setItem() call does not
    // alter what this save sends. A problem returns before setSaving(true), leaving the form as it
    // was.
    const std::variant<EXIFValues, QString> values = EXIFEditing::valuesToSave(m_item, m_prefilled, fields());
    if (const QString *problem = std::get_if<QString>(&values)) {
        store->report(MessageBoard::Action::exif, QStringLiteral("Couldn't save EXIF: ") + *problem);
        co_return;
    }
    setSaving(true);
    // The save completes against its own photo, in the library it was made in: once another one
    // opens, its photo of the same id is not this one, and nothing is put in place or reported. The
    // capture time is one the engine's order may read: the list is read again after it.
    const EXIFValues chosen = std::get<EXIFValues>(values);
    LibraryStore::PhotoWrite photo;
    photo.write = store->photoWriteWanted(id, LoadedList::WriteKind::order);
    // The id and the encoded body are captured by value because the store calls this after the
    // present statement, possibly once the editor is gone.
    photo.send = [id, body = wire::encodeObject(chosen)](const EngineClient &engine) { return sendValues(engine, id, body); };
    // Judges a photo as read back by comparing it with the chosen values, numbers to within
    // rounding, instead of expecting identical text.
    photo.holds = [chosen](const std::optional<ImageItem> &, const ImageItem &read) { return EXIFEditing::holds(chosen, read); };
    photo.action = MessageBoard::Action::exif;
    photo.failurePrefix = QStringLiteral("Couldn't save EXIF: ");
    const std::optional<ImageItem> saved = co_await store->writePhoto(std::move(photo));
    if (!self)
        co_return;
    // Precedes the test of the result, so that after a failed write Save works again and the typed
    // text can be sent once more.
    setSaving(false);
    if (!store || !saved)
        co_return;
    store->reportSuccess(MessageBoard::Action::exif);
    emit done();
}

// Static and with parameters by value: the coroutine's frame owns the client, id and body across
// its suspensions and needs neither the editor nor the calling lambda. For id 42 the path is
// "api/images/42/exif".
QCoro::Task<ImageItem> EXIFEditor::sendValues(EngineClient engine, qint64 id, QJsonObject body)
{
    const QString path = QStringLiteral("api/images/%1/exif").arg(id);
    EngineReply reply = co_await engine.send("PUT", path, {}, body);
    co_return co_await EngineClient::decoded<ImageItem>(std::move(reply), EngineClient::ReplyCheck::Status);
}

#include "moc_EXIFEditor.cpp"
