/*
 * Scales 64-bit counts to a fixed range of 0 to 1000, since QProgressBar holds int values.
 */
#include "views/library/ProgressBarFill.h"

#include <QProgressBar>

#include <algorithm>

void fillProgressBar(QProgressBar *bar, const std::optional<std::pair<qint64, qint64>> &doneOfTotal)
{
    if (!doneOfTotal) {
        bar->setRange(0, 0);
        return;
    }
    bar->setRange(0, 1000);
    // 3 of 4 gives 0.75, shown as 750.
    bar->setValue(int(std::clamp(double(doneOfTotal->first) / double(doneOfTotal->second), 0.0, 1.0) * 1000));
}
