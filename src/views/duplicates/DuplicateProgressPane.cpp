/*
 * Shows a running scan as a centred column of title, bar, count line and stop button. setJob is
 * where progress comes in: it turns a job's done and total into a bar position and lets
 * checkedText word the line below. A click on the button leaves as stopRequested; the pane does
 * not end the scan itself.
 */
#include "views/duplicates/DuplicateProgressPane.h"

#include "views/common/Formatters.h"
#include "views/common/TextStyle.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The bar counts in fixed steps, so its range stays the same whatever the total: 1 of 3 done gives
// 3333 of 10000.
constexpr int barSteps = 10000;

} // namespace

DuplicateProgressPane::DuplicateProgressPane(QWidget *parent)
    : QWidget(parent), m_bar(new QProgressBar(this)),
      m_title(new QLabel(QStringLiteral("Checking for duplicates\u2026"), this)), m_checked(new QLabel(this)),
      m_stop(new QPushButton(QStringLiteral("Stop"), this))
{
    auto *column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    m_bar->setRange(0, barSteps);
    m_bar->setTextVisible(false);
    m_bar->setMaximumWidth(320);
    m_bar->setMinimumWidth(320);
    column->addWidget(m_bar, 0, Qt::AlignHCenter);
    TextStyle::apply(m_checked, TextStyle::Font::caption);
    TextStyle::makeSecondary(m_checked);
    column->addWidget(m_checked, 0, Qt::AlignHCenter);
    m_stop->setAutoDefault(false);
    column->addWidget(m_stop, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(m_stop, &QPushButton::clicked, this, &DuplicateProgressPane::stopRequested);
    // Starts in the state without a job: bar at 0, count line hidden.
    setJob(std::nullopt);
}

void DuplicateProgressPane::setJob(const std::optional<Job> &job)
{
    // A total below 1 counts as no progress, which keeps zero out of the division; the clamp holds
    // the bar at full when done exceeds total.
    const bool counted = job && job->total >= 1;
    const double fraction = counted ? std::clamp(double(job->done) / double(job->total), 0.0, 1.0) : 0.0;
    m_bar->setValue(int(fraction * barSteps));
    m_checked->setText(checkedText(job));
    m_checked->setVisible(counted);
}

QString DuplicateProgressPane::checkedText(const std::optional<Job> &job)
{
    if (!job || job->total < 1)
        return {};
    QString text = QStringLiteral("Checked %1 of %2 possible duplicates").arg(job->done).arg(job->total);
    if (job->etaSeconds > 0)
        text += QStringLiteral("  \u00B7  ~") + etaText(job->etaSeconds) + QStringLiteral(" left");
    return text;
}

QString DuplicateProgressPane::etaText(double seconds)
{
    // The shared duration text rounds half away from zero and caps what no whole number of seconds
    // could hold.
    return formatDuration(seconds);
}

#include "moc_DuplicateProgressPane.cpp"
