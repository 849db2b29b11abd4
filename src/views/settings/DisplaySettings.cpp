/*
 * Binds the overlay checkbox and four field checkboxes to keys in Defaults, so the widgets keep no
 * setting of their own. The overlay key also governs whether the group of field switches is
 * enabled: a change of that key, reported by Defaults, runs redraw(), which reads the value again.
 */
#include "views/settings/DisplaySettings.h"

#include "core/Defaults.h"
#include "views/settings/SettingsControls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

namespace {

// Serves as object name, binding key and the key the changed handler waits for; these have to stay
// the same string.
const QString showOverlayKey = QStringLiteral("showExifOverlay");

} // namespace

DisplaySettings::DisplaySettings(Defaults &defaults, QWidget *parent)
    : QWidget(parent), m_defaults(defaults), m_fields(new QGroupBox(QStringLiteral("Overlay fields"), this))
{
    setObjectName(QStringLiteral("DisplaySettings"));
    auto *layout = new QVBoxLayout(this);
    auto *overlay = new QCheckBox(QStringLiteral("Show EXIF overlay on photos"), this);
    overlay->setObjectName(showOverlayKey);
    SettingsControls::bindSwitch(overlay, defaults, showOverlayKey, true);
    layout->addWidget(overlay);

    m_fields->setObjectName(QStringLiteral("overlayFields"));
    auto *fields = new QVBoxLayout(m_fields);
    const std::pair<const char *, const char *> switches[] = {
        {"ISO", "overlayISO"}, {"Aperture", "overlayAperture"}, {"Shutter", "overlayShutter"}, {"Focal length", "overlayFocal"}};
    for (const auto &[label, key] : switches) {
        auto *field = new QCheckBox(QString::fromUtf8(label), m_fields);
        field->setObjectName(QLatin1String(key));
        SettingsControls::bindSwitch(field, defaults, QLatin1String(key), true);
        fields->addWidget(field);
    }
    layout->addWidget(m_fields);
    layout->addStretch(1);

    // Listening to Defaults instead of the checkbox also covers a change of the key made
    // elsewhere. Other keys do not affect the group's enabled state and are skipped.
    connect(&defaults, &Defaults::changed, this, [this](const QString &key) {
        if (key == showOverlayKey)
            redraw();
    });
    // The signal reports later changes only, so the starting state is set here.
    redraw();
}

void DisplaySettings::redraw()
{
    // The fields keep their values while the overlay is off.
    m_fields->setEnabled(SettingsControls::boolSetting(m_defaults, showOverlayKey, true));
}

#include "moc_DisplaySettings.cpp"
