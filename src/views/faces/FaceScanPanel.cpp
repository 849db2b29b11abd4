/*
 * Builds the panel that stands in for the people grid during a scan and keeps its bar, progress
 * line and explanation in step with the store. The panel holds no scan state of its own: three
 * store signals lead to one refresh, which reads the active job and the on-device scan afresh and
 * sets the widgets from them. "Stop" goes straight to the store.
 */
#include "views/faces/FaceScanPanel.h"

#include "store/LibraryStore.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

FaceScanPanel::FaceScanPanel(LibraryStore *store, QWidget *parent)
    : QWidget(parent), m_store(store), m_bar(new QProgressBar(this)), m_progress(new QLabel(this)),
      m_explanation(new QLabel(this)),
      m_stop(new QPushButton(SystemSymbol::icon(QStringLiteral("stop.circle")), QStringLiteral("Stop"), this))
{
    setObjectName(QStringLiteral("faceScanPanel"));
    m_bar->setObjectName(QStringLiteral("scanProgress"));
    m_bar->setMaximumWidth(320);
    m_bar->setTextVisible(false);
    m_progress->setObjectName(QStringLiteral("scanProgressText"));
    TextStyle::makeSecondary(m_progress);
    m_progress->setAlignment(Qt::AlignCenter);
    m_explanation->setObjectName(QStringLiteral("scanExplanation"));
    TextStyle::apply(m_explanation, TextStyle::Font::caption);
    TextStyle::makeSecondary(m_explanation);
    m_explanation->setAlignment(Qt::AlignCenter);
    m_stop->setObjectName(QStringLiteral("stopScan"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(m_bar, 0, Qt::AlignHCenter);
    column->addWidget(m_progress, 0, Qt::AlignHCenter);
    column->addWidget(m_explanation, 0, Qt::AlignHCenter);
    column->addWidget(m_stop, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Together with the maximum above, this pins the bar to 320 pixels; a centred item in the
    // column would otherwise take only its size hint.
    m_bar->setMinimumWidth(320);
    connect(m_stop, &QPushButton::clicked, store, &LibraryStore::stopFaceScan);
    connect(store, &LibraryStore::activeJobChanged, this, &FaceScanPanel::update);
    connect(store, &LibraryStore::faceScanChanged, this, &FaceScanPanel::update);
    connect(store, &LibraryStore::engineFaceRecognitionChanged, this, &FaceScanPanel::update);
    // Fills the widgets from the store's present state, since a scan may already be running and no
    // signal need follow soon.
    update();
}

QString FaceScanPanel::progressText() const
{
    // Hiding the label leaves its old text in place, so the hidden flag decides. isHidden() looks
    // at the label alone, so the text can be read even while the panel itself is not on screen.
    return m_progress->isHidden() ? QString() : m_progress->text();
}

QString FaceScanPanel::explanation() const
{
    return m_explanation->text();
}

// Hides QWidget::update() within this class: it refills the widgets from the store instead of
// scheduling a repaint.
void FaceScanPanel::update()
{
    const std::optional<Job> &job = m_store->activeJob();
    const std::optional<LibraryStore::FaceScanProgress> &scan = m_store->faceScan();
    qint64 done = 0, total = 0;
    QString text;
    // An engine job comes before the on-device scan. A total below 1 counts as not known yet, so 0
    // / 0 is not shown and the bar stays indeterminate.
    if (job && job->kind == QLatin1String("faces") && job->total >= 1) {
        done = job->done;
        total = job->total;
        text = QStringLiteral("Recognizing faces… %1 / %2").arg(done).arg(total);
    } else if (scan && scan->total >= 1) {
        done = scan->done;
        total = scan->total;
        text = QStringLiteral("Detecting faces… %1 / %2").arg(done).arg(total);
    }
    if (text.isEmpty()) {
        m_bar->setRange(0, 0); // indeterminate
        m_progress->hide();
    } else {
        m_bar->setRange(0, int(std::min<qint64>(total, INT_MAX)));
        // QProgressBar ignores a value outside its range, so the count is clamped after the range
        // is set: 12 of 10 fills the bar, while the text still reads 12 / 10.
        m_bar->setValue(int(std::clamp<qint64>(done, 0, total)));
        m_progress->setText(text);
        m_progress->show();
    }
    m_explanation->setText(m_store->engineFaceRecognition()
                               ? QStringLiteral("Recognizing and grouping faces with the engine's face-recognition model.")
                               : QStringLiteral("Detecting and grouping faces and pet faces with on-device detection."));
}

#include "moc_FaceScanPanel.cpp"
