/*
 * Displays the store's active job and passes button clicks on to SidebarActions. The constructor
 * builds the widgets once; after that update() reads everything afresh from the store whenever one
 * of three store signals fires, so no job state is kept here. A click changes nothing in the
 * footer directly: the new state shows when the store signals it. The static text functions need
 * only their arguments, not a widget.
 */
#include "views/sidebar/SidebarJobsFooter.h"

#include "store/LibraryStore.h"
#include "views/common/Formatters.h"
#include "views/common/JobProgressText.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/sidebar/SidebarActions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Kinds are matched by exact text. One not listed shows the job's own label, or "Working" when
// that is empty, so a new kind still gets a caption.
QString SidebarJobsFooter::jobKindLabel(const Job &job)
{
    if (job.kind == u"import")
        return QStringLiteral("Importing photos");
    if (job.kind == u"faces")
        return QStringLiteral("Detecting faces");
    if (job.kind == u"describe")
        return QStringLiteral("AI analysis");
    if (job.kind == u"pull")
        return QStringLiteral("Downloading ") + job.label;
    return job.label.isEmpty() ? QStringLiteral("Working") : job.label;
}

QString SidebarJobsFooter::jobProgressText(const Job &job)
{
    // A pull counts bytes, so both numbers are written as sizes. Other kinds count items: 3 done
    // of 12 gives "3/12".
    if (job.kind == u"pull")
        return byteSizeText(job.done) + QStringLiteral(" / ") + byteSizeText(job.total);
    return QString::number(job.done) + u'/' + QString::number(job.total);
}

QString SidebarJobsFooter::rateText(const Job &job, std::optional<double> itemsPerMinute)
{
    // The empty string is also the sign for update() to hide the rate label.
    if (job.kind == u"pull" || !itemsPerMinute)
        return {};
    return JobProgressText::itemRate(*itemsPerMinute);
}

QString SidebarJobsFooter::remainingText(const Job &job)
{
    return JobProgressText::remainingTime(job.etaSeconds);
}

SidebarJobsFooter::SidebarJobsFooter(LibraryStore *store, SidebarActions &actions, QWidget *parent)
    : QWidget(parent), m_store(store), m_actions(actions)
{
    setObjectName(QStringLiteral("jobsFooter"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(4);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    m_label = new QLabel(this);
    TextStyle::apply(m_label, TextStyle::Font::caption);
    m_pause = new QToolButton(this);
    m_stop = new QToolButton(this);
    for (QToolButton *button : {m_pause, m_stop}) {
        button->setAutoRaise(true);
        button->setIconSize(QSize(16, 16));
    }
    header->addWidget(m_label);
    header->addStretch(1);
    header->addWidget(m_pause);
    header->addWidget(m_stop);
    column->addLayout(header);

    m_bar = new QProgressBar(this);
    // The range is fixed, whatever the job's total. Passing a total of 0 as the maximum would make
    // Qt show its busy animation; here such a job shows an empty bar.
    m_bar->setRange(0, barScale);
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(6);
    column->addWidget(m_bar);

    auto *detail = new QHBoxLayout;
    m_progress = new QLabel(this);
    m_rate = new QLabel(this);
    m_remaining = new QLabel(this);
    for (QLabel *label : {m_progress, m_rate, m_remaining}) {
        label->setFont(TextStyle::font(TextStyle::Font::caption2)); // the UI font's digits are of equal width
        TextStyle::makeSecondary(label);
    }
    detail->addWidget(m_progress);
    detail->addWidget(m_rate);
    detail->addStretch(1);
    detail->addWidget(m_remaining);
    column->addLayout(detail);

    // Both handlers use the stored reference, so the SidebarActions object must outlive the
    // footer.
    connect(m_pause, &QToolButton::clicked, this, [this] { m_actions.togglePause(); });
    connect(m_stop, &QToolButton::clicked, this, [this] { m_actions.cancelActiveJob(); });
    connect(store, &LibraryStore::activeJobChanged, this, &SidebarJobsFooter::update);
    connect(store, &LibraryStore::jobsPausedChanged, this, &SidebarJobsFooter::update);
    connect(store, &LibraryStore::jobItemsPerMinuteChanged, this, &SidebarJobsFooter::update);
    // Sets the first state without waiting for a signal: a job already running is shown at once,
    // and without one the footer starts hidden.
    update();
}

// Refills the widgets. The name hides QWidget::update(), so a call to update() inside this class
// lands here and is not a plain repaint request.
void SidebarJobsFooter::update()
{
    const std::optional<Job> &job = m_store->activeJob();
    setVisible(job.has_value());
    // The labels keep their last texts while hidden; the next job overwrites them.
    if (!job)
        return;
    const QString label = jobKindLabel(*job);
    m_label->setText(label);

    const bool paused = m_store->jobsPaused();
    const QColor tint = paused ? SystemColor::accent(this) : SystemColor::gray();
    // The icon and tooltip name what a click will do, not the present state: play and "Resume"
    // while the queue is paused.
    m_pause->setIcon(QIcon(SystemSymbol::pixmap(paused ? QStringLiteral("play.circle.fill") : QStringLiteral("pause.circle.fill"),
                                                16, tint, devicePixelRatioF())));
    m_pause->setToolTip(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    m_stop->setIcon(QIcon(SystemSymbol::pixmap(QStringLiteral("stop.circle.fill"), 16, SystemColor::gray(), devicePixelRatioF())));
    m_stop->setToolTip(QStringLiteral("Stop ") + label.toLower());

    // A total of 0 counts as no progress, which avoids a division by zero. 3 of 8 gives 0.375 and
    // a bar value of 375; 12 of 10 is clamped to 1 and gives 1000.
    const double fraction = job->total > 0 ? double(job->done) / double(job->total) : 0.0;
    m_bar->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * barScale)));

    m_progress->setText(jobProgressText(*job));
    const QString rate = rateText(*job, m_store->jobItemsPerMinute());
    m_rate->setText(rate);
    // An empty text hides its label, so the row keeps no gap for it. The same goes for the
    // remaining time below.
    m_rate->setVisible(!rate.isEmpty());
    const QString remaining = remainingText(*job);
    m_remaining->setText(remaining);
    m_remaining->setVisible(!remaining.isEmpty());
}

#include "moc_SidebarJobsFooter.cpp"
