/*
 * Seeds the import keys with the values that answer before the user has chosen, and turns an empty
 * model setting back into the default model.
 */
#include "views/common/ImportOptions.h"

#include "core/Defaults.h"

namespace ImportOptions {

void registerDefaults(Defaults &defaults)
{
    defaults.registerDefaults({
        {detectFacesKey, false},
        {describeKey, false},
        {runDedupKey, false},
        {applyEditsKey, false},
        {themeKey, QString()},
        {visionModelKey, defaultVisionModel},
    });
}

QString importModelName(const QString &visionModel)
{
    return visionModel.isEmpty() ? defaultVisionModel : visionModel;
}

} // namespace ImportOptions
