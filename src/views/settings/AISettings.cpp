/*
 * Lays out the vision model picker, a button that analyses the library, and the Apply row for the
 * engine settings. The inputs come from two places: the model name is read from the store's
 * Defaults whenever it is needed, while the photo subject comes from m_editor, which the Apply row
 * shares. analyse() gathers both together with the All photos switch and passes them to the store.
 * A change of the model default leads to redraw(), which enables or disables the button.
 */
#include "views/settings/AISettings.h"

#include "core/Defaults.h"
#include "store/LibraryStore.h"
#include "views/common/ImportOptions.h"
#include "views/common/SystemSymbol.h"
#include "views/settings/ApplyRow.h"
#include "views/settings/EngineSettingsEditor.h"
#include "views/settings/SettingsControls.h"
#include "views/settings/VisionModelPicker.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

AISettings::AISettings(LibraryStore *store, QWidget *parent)
    : QWidget(parent), m_store(store),
      m_editor(new EngineSettingsEditor(store, EngineSettingsEditor::externalAIPart(), this)),
      m_picker(new VisionModelPicker(store, this)), m_all(new QCheckBox(QStringLiteral("All photos"), this)),
      m_analyse(new QPushButton(SystemSymbol::icon(QStringLiteral("text.viewfinder")), QStringLiteral("Analyse now"), this))
{
    setObjectName(QStringLiteral("AISettings"));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(16);

    auto *box = new QGroupBox(QStringLiteral("Local vision model (Ollama)"), this);
    auto *column = new QVBoxLayout(box);
    column->setSpacing(10);
    column->addWidget(m_picker);
    auto *divider = new QFrame(box);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    auto *row = new QHBoxLayout;
    m_all->setObjectName(QStringLiteral("allPhotos"));
    m_all->setToolTip(QStringLiteral("Off: analyse only suggested photos (rated \u22651\u2605). On: every photo."));
    m_analyse->setObjectName(QStringLiteral("analyse"));
    m_analyse->setAutoDefault(false);
    row->addWidget(m_all, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_analyse, 0, Qt::AlignVCenter);
    column->addLayout(row);
    column->addWidget(SettingsControls::note(
        QStringLiteral("Captions each photo and gives it an AI rating (0\u20135), on-device via Ollama. You can also "
                       "right-click any collection to run this on just that collection. Set the photo subject when you "
                       "add photos."),
        box));
    layout->addWidget(box);
    // The tab is passed twice: as the area whose Return and Enter keys press Apply, and as the
    // row's parent.
    layout->addWidget(new ApplyRow(m_editor, this, this));
    layout->addStretch(1);

    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    connect(m_analyse, &QPushButton::clicked, this, [this] { analyse(); });
    connect(&store->defaults(), &Defaults::changed, this, [this](const QString &key) {
        if (key == ImportOptions::visionModelKey)
            redraw();
    });
    redraw();
}

QString AISettings::visionModel() const
{
    return SettingsControls::stringSetting(m_store->defaults(), ImportOptions::visionModelKey,
                                           ImportOptions::defaultVisionModel);
}

bool AISettings::describeAll() const
{
    return m_all->isChecked();
}

// The arguments are copied into the coroutine's frame and nothing after the co_await uses the tab,
// so it may go away during the pass. An empty model is refused here too, since callers can get
// here without the button.
QCoro::Task<> AISettings::analyse()
{
    const QPointer<LibraryStore> store(m_store);
    const QString model = visionModel();
    const QString theme = m_editor->settings().theme;
    const bool all = describeAll();
    if (!store || model.isEmpty())
        co_return;
    // The store checks Ollama and the model, starts the pass and reports its outcome.
    co_await store->describeLibrary(model, theme, all);
}

void AISettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Skipping them means the editor loads only when the application itself shows the
    // tab.
    if (!event->spontaneous())
        m_editor->load();
}

void AISettings::redraw()
{
    m_analyse->setEnabled(!visionModel().isEmpty());
}

#include "moc_AISettings.cpp"
