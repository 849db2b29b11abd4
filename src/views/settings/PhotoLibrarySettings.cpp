/*
 * Ties a single check box to the stored answer on photo library access. A toggle writes one of two
 * values under the access key, and a change of that key, made here or elsewhere, brings the box
 * back in line with the store through redraw(). The box is only a view of the default, so nothing
 * else has to be kept in step.
 */
#include "views/settings/PhotoLibrarySettings.h"

#include "core/Defaults.h"
#include "platform/FolderPhotoLibrary.h"
#include "views/common/ElidedPathLabel.h"
#include "views/common/TextStyle.h"
#include "views/settings/SettingsControls.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QVBoxLayout>

PhotoLibrarySettings::PhotoLibrarySettings(Defaults &defaults, const QString &root, QWidget *parent)
    : QWidget(parent), m_defaults(defaults),
      m_access(new QCheckBox(QStringLiteral("Allow Korimbel to access this photo library"), this))
{
    setObjectName(QStringLiteral("PhotoLibrarySettings"));
    auto *layout = new QVBoxLayout(this);
    auto *section = new QGroupBox(QStringLiteral("Photo Library"), this);
    auto *sectionLayout = new QVBoxLayout(section);
    m_access->setObjectName(QStringLiteral("photoLibraryAccess"));
    auto *folder = new ElidedPathLabel(section);
    folder->setObjectName(QStringLiteral("photoLibraryFolder"));
    folder->setFullText(QDir::toNativeSeparators(root));
    TextStyle::apply(folder, TextStyle::Font::caption);
    SettingsControls::makeSecondary(folder);
    sectionLayout->addWidget(folder);
    sectionLayout->addWidget(m_access);
    layout->addWidget(section);
    layout->addStretch(1);

    connect(m_access, &QCheckBox::toggled, this, [this](bool on) {
        m_defaults.setValue(FolderPhotoLibrary::accessKey, on ? FolderPhotoLibrary::authorized : FolderPhotoLibrary::denied);
    });
    connect(&defaults, &Defaults::changed, this, [this](const QString &key) {
        if (key == FolderPhotoLibrary::accessKey)
            redraw();
    });
    // Shows the stored answer at once; the handlers above run only on later changes.
    redraw();
}

void PhotoLibrarySettings::redraw()
{
    // Setting the box emits toggled, whose handler writes the key. Unblocked, a redraw that turns
    // the box off for a value that is neither answer would store the refusal over it.
    const QSignalBlocker blocker(m_access);
    m_access->setChecked(m_defaults.stringValue(FolderPhotoLibrary::accessKey) == FolderPhotoLibrary::authorized);
}

#include "moc_PhotoLibrarySettings.cpp"
