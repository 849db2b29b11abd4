/*
 * Turns the store's two optional phases, download and processing, into two progress rows above a
 * cancel button. The static functions work out texts and numbers from a phase and a given time,
 * without touching a widget; redraw() puts their results into the labels and bars. phasesChanged()
 * runs once at construction and then on both store signals, starting or stopping the timer before
 * it redraws. The timer calls redraw() alone, so the time-based texts move on between two signals.
 * The current time comes from the store's clock.
 */
#include "views/sidebar/ApplePhotosProgress.h"

#include "core/Clock.h"
#include "views/common/CloudImportControl.h"
#include "views/common/Formatters.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

constexpr int barSteps = 1000;

// Both flags end in the same makeSecondary() call, so tertiary text looks like secondary text.
QLabel *smallText(QWidget *parent, bool secondary, bool tertiary = false)
{
    auto *label = new QLabel(parent);
    QFont font = TextStyle::font(TextStyle::Font::caption2);
    label->setFont(font);
    if (secondary || tertiary)
        TextStyle::makeSecondary(label);
    return label;
}

QProgressBar *bar(QWidget *parent)
{
    auto *progress = new QProgressBar(parent);
    progress->setRange(0, barSteps);
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    return progress;
}

// The symbol, the title, space, then the counts.
QWidget *phaseHeader(QWidget *parent, const QString &symbol, const QString &title, QLabel *counts)
{
    auto *header = new QWidget(parent);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto *icon = new QLabel(header);
    icon->setPixmap(SystemSymbol::pixmap(symbol, 12, TextStyle::tintColor(parent), parent->devicePixelRatioF()));
    auto *name = new QLabel(title, header);
    name->setFont(TextStyle::font(TextStyle::Font::caption2));
    row->addWidget(icon);
    row->addWidget(name);
    row->addStretch(1);
    // The caller made this label as a child of the whole row; adding it to the layout moves it
    // under the header, which owns it from then on.
    row->addWidget(counts);
    return header;
}

const QLocale &etaTimeFormatter()
{
    static const QLocale locale;
    return locale;
}

} // namespace

QString ApplePhotosProgress::phaseCounts(const LibraryStore::CloudPhase &phase)
{
    if (phase.total < 1)
        return QStringLiteral("Preparing\u2026");
    // The numbers are shown as they come: 12 done of 10 reads "12/10" even though progressValue()
    // stops at 1.
    return QString::number(phase.done) + u'/' + QString::number(phase.total);
}

double ApplePhotosProgress::progressValue(const LibraryStore::CloudPhase &phase)
{
    if (phase.total < 1)
        return 0;
    // 30 of 120 gives 0.25. Without the cap, 12 of 10 would become step 1200, which QProgressBar
    // ignores as out of range, leaving the bar at its old value.
    return std::min(1.0, double(phase.done) / double(phase.total));
}

std::optional<double> ApplePhotosProgress::remainingSeconds(const LibraryStore::CloudPhase &phase, const QDateTime &now)
{
    // msecsTo() is 0 when either time is invalid and negative when the clock stands before the
    // start; the check below turns both into "not known".
    const double elapsed = double(phase.startedAt.msecsTo(now)) / 1000.0;
    if (phase.done <= 0 || phase.done >= phase.total || !(elapsed > 0))
        return std::nullopt;
    return double(phase.total - phase.done) * (elapsed / double(phase.done));
}

std::optional<qint64> ApplePhotosProgress::byteRate(qint64 bytes, double elapsedSeconds)
{
    // Written as a negation so that NaN is refused as well as zero and negative times.
    if (!(elapsedSeconds > 0))
        return std::nullopt;
    const double rate = double(bytes) / elapsedSeconds;
    // 2^63 as a double: anything at or above it has no 64-bit value.
    constexpr double limit = 9223372036854775808.0;
    // Converting a double outside the 64-bit range to an integer is undefined, so the range is
    // checked before the cast.
    if (!std::isfinite(rate) || !(rate > 0) || rate >= limit)
        return std::nullopt;
    // The cast drops the fraction: 5 bytes in 2 seconds give 2, and a rate below one byte a second
    // gives 0, not none.
    return qint64(rate);
}

// The rate and the time left are found independently, so bytes that arrive before the total is
// known already show a rate.
QString ApplePhotosProgress::downloadDetail(const LibraryStore::CloudPhase &phase, const QDateTime &now)
{
    QStringList parts;
    const double elapsed = double(phase.startedAt.msecsTo(now)) / 1000.0;
    if (const std::optional<qint64> rate = byteRate(phase.bytes, elapsed))
        parts.append(byteSizeText(*rate) + QStringLiteral("/s"));
    if (const std::optional<double> remaining = remainingSeconds(phase, now)) {
        parts.append(formatDuration(*remaining) + QStringLiteral(" left"));
        // The cap keeps llround() and the cast within 64 bits: 1e12 seconds are 1e15 milliseconds.
        // The "left" text above uses the uncapped value.
        const QDateTime end = now.addMSecs(qint64(std::llround(std::min(*remaining, 1e12) * 1000.0)));
        parts.append(QStringLiteral("ETA ") + etaTimeFormatter().toString(end.toLocalTime().time(), QLocale::ShortFormat));
    }
    if (parts.isEmpty())
        return QStringLiteral("Starting\u2026");
    return parts.join(QStringLiteral(" \u00B7 "));
}

ApplePhotosProgress::ApplePhotosProgress(LibraryStore *store, QWidget *parent)
    : QWidget(parent), m_store(store), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("ApplePhotosProgress"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 2, 12, 2);
    stack->setSpacing(8);

    m_downloadRow = new QWidget(this);
    auto *download = new QVBoxLayout(m_downloadRow);
    download->setContentsMargins(0, 0, 0, 0);
    download->setSpacing(2);
    m_downloadCounts = smallText(m_downloadRow, true);
    m_downloadBar = bar(m_downloadRow);
    m_downloadDetail = smallText(m_downloadRow, false, true);
    download->addWidget(phaseHeader(m_downloadRow, QStringLiteral("icloud.and.arrow.down"), QStringLiteral("Downloading"), m_downloadCounts));
    download->addWidget(m_downloadBar);
    download->addWidget(m_downloadDetail);

    m_processRow = new QWidget(this);
    auto *process = new QVBoxLayout(m_processRow);
    process->setContentsMargins(0, 0, 0, 0);
    process->setSpacing(2);
    m_processCounts = smallText(m_processRow, true);
    m_processBar = bar(m_processRow);
    m_processRemaining = smallText(m_processRow, false, true);
    process->addWidget(phaseHeader(m_processRow, QStringLiteral("gearshape.2"), QStringLiteral("Processing"), m_processCounts));
    process->addWidget(m_processBar);
    process->addWidget(m_processRemaining);

    m_cancel = new QToolButton(this);
    m_cancel->setText(QStringLiteral("Cancel import"));
    m_cancel->setIcon(SystemSymbol::icon(QStringLiteral("stop.circle")));
    m_cancel->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_cancel->setAutoRaise(true);
    m_cancel->setFont(TextStyle::font(TextStyle::Font::caption2));
    TextStyle::makeSecondary(m_cancel);
    connect(m_cancel, &QToolButton::clicked, this, [this] { cancelApplePhotosImport(*m_store); });

    stack->addWidget(m_downloadRow);
    stack->addWidget(m_processRow);
    stack->addWidget(m_cancel, 0, Qt::AlignLeft);

    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] { redraw(m_store->clock().now()); });
    connect(store, &LibraryStore::cloudDownloadChanged, this, &ApplePhotosProgress::phasesChanged);
    connect(store, &LibraryStore::cloudProcessChanged, this, &ApplePhotosProgress::phasesChanged);
    // Comes last because it reaches the timer and both rows, which must exist by then; it also
    // picks up an import that was already running.
    phasesChanged();
}

void ApplePhotosProgress::phasesChanged()
{
    // The clock runs only while there is a phase to redraw.
    const bool active = m_store->isApplePhotosImportActive();
    // start() on a running timer would begin its interval anew, so frequent store signals would
    // keep putting off the next tick.
    if (active && !m_timer->isActive())
        m_timer->start();
    else if (!active)
        m_timer->stop();
    // Needed after a stop too: this last redraw hides the rows whose phase has ended.
    redraw(m_store->clock().now());
}

void ApplePhotosProgress::redraw(const QDateTime &now)
{
    const std::optional<LibraryStore::CloudPhase> &downloading = m_store->cloudDownload();
    const std::optional<LibraryStore::CloudPhase> &processing = m_store->cloudProcess();
    // Both phases can be set at once, so the rows are shown independently and the whole widget
    // hides when neither is set.
    setVisible(downloading || processing);
    m_downloadRow->setVisible(downloading.has_value());
    if (downloading) {
        m_downloadCounts->setText(phaseCounts(*downloading));
        m_downloadBar->setValue(int(std::lround(progressValue(*downloading) * barSteps)));
        m_downloadDetail->setText(downloadDetail(*downloading, now));
    }
    m_processRow->setVisible(processing.has_value());
    if (processing) {
        m_processCounts->setText(phaseCounts(*processing));
        m_processBar->setValue(int(std::lround(progressValue(*processing) * barSteps)));
        const std::optional<double> remaining = remainingSeconds(*processing, now);
        // Unlike the download's detail line, which falls back to "Starting…", this label
        // disappears while no estimate is known.
        m_processRemaining->setVisible(remaining.has_value());
        if (remaining)
            m_processRemaining->setText(u'~' + formatDuration(*remaining) + QStringLiteral(" left"));
    }
}

#include "moc_ApplePhotosProgress.cpp"
