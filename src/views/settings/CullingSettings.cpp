/*
 * Builds one checkbox per entry of a static table and ties each to a bool in the tab's copy of the
 * engine settings. A toggle edits the copy held by the EngineSettingsEditor, whose settingsChanged
 * signal leads back to redraw(), which sets the boxes from that copy. Showing the tab starts a
 * load that, when it succeeds, ends in the same signal. The copy is therefore the state and the
 * boxes only mirror it.
 */
#include "views/settings/CullingSettings.h"

#include "views/settings/ApplyRow.h"
#include "views/settings/EngineSettingsEditor.h"
#include "views/settings/SettingsControls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

struct CheckSwitch {
    const char *label;
    const char *name;
    bool CullChecks::*field;
};

// The order here is the order on screen and also the index into m_checks: redraw() pairs box i
// with entry i, so the constructor has to append the boxes in table order.
const CheckSwitch checkSwitches[] = {
    {"Sharpness / focus", "sharpness", &CullChecks::sharpness},
    {"Exposure", "exposure", &CullChecks::exposure},
    {"Noise", "noise", &CullChecks::noise},
    {"Motion blur", "motionBlur", &CullChecks::motionBlur},
    {"Faces & eyes", "faces", &CullChecks::faces},
    {"Aesthetic quality", "aesthetic", &CullChecks::aesthetic},
    {"Meaningful moment", "semantic", &CullChecks::semantic},
    {"Duplicates / bursts", "duplicates", &CullChecks::duplicates},
};

} // namespace

CullingSettings::CullingSettings(LibraryStore *store, QWidget *parent)
    : QWidget(parent), m_editor(new EngineSettingsEditor(store, EngineSettingsEditor::checksPart(), this))
{
    setObjectName(QStringLiteral("CullingSettings"));
    auto *layout = new QVBoxLayout(this);
    auto *section = new QGroupBox(QStringLiteral("Checks"), this);
    auto *checks = new QVBoxLayout(section);
    for (const CheckSwitch &check : checkSwitches) {
        auto *box = new QCheckBox(SettingsControls::buttonTitle(QString::fromUtf8(check.label)), section);
        box->setObjectName(QLatin1String(check.name));
        // Copied so that the lambda holds the member pointer itself and not a reference to the
        // loop variable, which ends with each pass.
        const auto field = check.field;
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            m_editor->edit([field, on](EngineSettings &settings) { settings.checks.*field = on; });
        });
        checks->addWidget(box);
        m_checks.append(box);
    }
    layout->addWidget(section);
    layout->addWidget(SettingsControls::note(
        QStringLiteral("These decide the automatic 0\u20135 rating. AI captions, ratings, and the vision model live in the "
                       "AI tab."),
        this));
    layout->addWidget(new ApplyRow(m_editor, this, this));
    layout->addStretch(1);

    connect(m_editor, &EngineSettingsEditor::settingsChanged, this, &CullingSettings::redraw);
    redraw();
}

void CullingSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored, and do not reload. A successful load replaces the whole copy, edits not yet
    // applied included.
    if (!event->spontaneous())
        m_editor->load();
}

void CullingSettings::redraw()
{
    const CullChecks &checks = m_editor->settings().checks;
    for (qsizetype i = 0; i < m_checks.size(); ++i) {
        // Without the blocker, setChecked() would emit toggled and call edit() in the middle of
        // handling a settingsChanged.
        const QSignalBlocker blocker(m_checks.at(i));
        m_checks.at(i)->setChecked(checks.*(checkSwitches[i].field));
    }
}

#include "moc_CullingSettings.cpp"
