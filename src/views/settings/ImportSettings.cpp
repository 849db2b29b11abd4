/*
 * Builds the Import tab as two groups, a column of checkboxes and one text field, all inside the
 * constructor. Each control is tied to its key in Defaults through SettingsControls, so the class
 * holds no settings of its own and offers no save step. Any new setting follows the same path:
 * create the control, name it after its key, bind it, add it to a group.
 */
#include "views/settings/ImportSettings.h"

#include "core/Defaults.h"
#include "views/common/ImportOptions.h"
#include "views/settings/SettingsControls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

ImportSettings::ImportSettings(Defaults &defaults, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImportSettings"));
    auto *layout = new QVBoxLayout(this);

    auto *passes = new QGroupBox(QStringLiteral("Analyse by default when adding photos"), this);
    auto *passesLayout = new QVBoxLayout(passes);
    // Pairs of label and key; another row here is enough to get a further checkbox, since the loop
    // names, binds and places it.
    const std::pair<const char *, QString> switches[] = {
        {"Detect faces & people", ImportOptions::detectFacesKey},
        {"AI description, rating & search", ImportOptions::describeKey},
        {"Apply Lightroom edits to RAW previews", ImportOptions::applyEditsKey},
    };
    for (const auto &[label, key] : switches) {
        // Qt takes a single & in button text as a mnemonic mark, which matters for labels such as
        // "Detect faces & people", so the raw label isn't handed over directly.
        auto *box = new QCheckBox(SettingsControls::buttonTitle(QString::fromUtf8(label)), passes);
        box->setObjectName(key);
        SettingsControls::bindSwitch(box, defaults, key, false);
        passesLayout->addWidget(box);
    }
    passesLayout->addWidget(SettingsControls::note(
        QStringLiteral("Quality, duplicate and burst scoring always runs. These extra passes are slower; turning them on "
                       "here just pre-selects them in the import dialog."),
        passes));
    layout->addWidget(passes);

    auto *subject = new QGroupBox(QStringLiteral("Photo subject"), this);
    auto *subjectLayout = new QVBoxLayout(subject);
    auto *theme = new QLineEdit(subject);
    theme->setObjectName(ImportOptions::themeKey);
    theme->setPlaceholderText(QStringLiteral("e.g. youth baseball game"));
    SettingsControls::bindText(theme, defaults, ImportOptions::themeKey, QString());
    subjectLayout->addWidget(theme);
    subjectLayout->addWidget(SettingsControls::note(
        QStringLiteral("Sharpens the AI rating by telling the model what matters for this kind of photo. Used when AI "
                       "description is on."),
        subject));
    layout->addWidget(subject);
    // Takes up the spare height, so the groups stay at the top.
    layout->addStretch(1);
}

#include "moc_ImportSettings.cpp"
