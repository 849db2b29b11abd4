#pragma once

#include <QtGlobal>

#include <optional>
#include <utility>

class QProgressBar;

// Fills the bar to done of total (full at most); without a count it shows the busy animation.
void fillProgressBar(QProgressBar *bar, const std::optional<std::pair<qint64, qint64>> &doneOfTotal);
