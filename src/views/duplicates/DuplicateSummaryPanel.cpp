/*
 * Shows one State at a time: setState compares it with the last one, then rewrites the figures,
 * the button texts and the visibility of the widgets. The buttons do no work here; their clicks
 * leave as request signals, and the panel changes when setState is called with new numbers. The
 * trash button has two looks: its title with a white icon or, while trashing, a bare indicator
 * laid out inside it. The constructor ends with a default State, so texts and visibility are set
 * before a real one arrives.
 */
#include "views/duplicates/DuplicateSummaryPanel.h"

#include "views/common/BusyIndicator.h"
#include "views/common/Formatters.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/duplicates/DuplicateStatBlock.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Made once: each new icon would leave another scaled picture in the pixmap cache.
QIcon whiteTrash(qreal devicePixelRatio)
{
    // The pixel ratio of the first call decides the picture; later calls get the same icon
    // whatever they pass.
    static const QIcon icon(SystemSymbol::pixmap(QStringLiteral("trash"), 16, Qt::white, devicePixelRatio));
    return icon;
}

QPushButton *actionButton(const QString &symbol, const QString &help, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setIcon(SystemSymbol::icon(symbol));
    // Inside a dialog a push button would otherwise become the one that Return presses.
    button->setAutoDefault(false);
    button->setToolTip(help);
    return button;
}

} // namespace

// Members are initialised in the order the header declares them, so m_trash exists when
// m_trashProgress is created as its child; swapping those two fields would pass on an unset
// pointer.
DuplicateSummaryPanel::DuplicateSummaryPanel(QWidget *parent)
    : QFrame(parent), m_groups(new DuplicateStatBlock(QStringLiteral("groups"), this)),
      m_copies(new DuplicateStatBlock(QStringLiteral("duplicate files"), this)),
      m_bytes(new DuplicateStatBlock(QStringLiteral("reclaimable"), this)),
      m_accept(actionButton(QStringLiteral("checkmark.circle"), {}, this)),
      m_keepAll(actionButton(QStringLiteral("arrow.uturn.backward"), {}, this)),
      m_restore(actionButton(QStringLiteral("arrow.uturn.left.circle"),
                             QStringLiteral("Move the last batch you trashed back to disk and re-index them."), this)),
      m_cloud(actionButton(QStringLiteral("icloud"),
                           QStringLiteral("These duplicates came from Apple Photos / iCloud. Choose how to handle the "
                                          "originals there \u2014 Korimbel never deletes from iCloud on its own."),
                           this)),
      m_recheck(actionButton(QStringLiteral("arrow.clockwise.icloud"),
                             QStringLiteral("Already deleted some in Apple Photos? Re-check finds the ones now gone "
                                            "and clears them from here."),
                             this)),
      m_trash(actionButton(QStringLiteral("trash"),
                           QStringLiteral("Moves the local working copies to the Trash (recoverable). For photos that "
                                          "came from Apple Photos, this does not touch the iCloud original \u2014 use "
                                          "\u201CHandle in Apple Photos\u201D for those."),
                           this)),
      m_trashProgress(new BusyIndicator(16, m_trash))
{
    m_accept->setText(QStringLiteral("Accept Suggestions"));
    m_keepAll->setText(QStringLiteral("Keep All"));
    m_recheck->setText(QStringLiteral("Re-check"));
    m_trashProgress->hide();
    // A layout on the button itself keeps the indicator centred whatever width the button gets.
    auto *inside = new QHBoxLayout(m_trash);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(m_trashProgress, 0, Qt::AlignCenter);
    // The one destructive, prominent button of the screen.
    QPalette danger = m_trash->palette();
    // Red and white are set for the active and inactive groups; the disabled group is untouched,
    // so a button with nothing to move keeps the usual disabled colours.
    danger.setColor(QPalette::Active, QPalette::Button, SystemColor::red());
    danger.setColor(QPalette::Inactive, QPalette::Button, SystemColor::red());
    danger.setColor(QPalette::Active, QPalette::ButtonText, Qt::white);
    danger.setColor(QPalette::Inactive, QPalette::ButtonText, Qt::white);
    m_trash->setPalette(danger);
    // Replaces the icon from actionButton with a white one that stands out on the red.
    m_trash->setIcon(whiteTrash(devicePixelRatioF()));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(10);
    // The figures sit in a widget of their own so that one setVisible call hides the whole row
    // along with its space.
    m_figures = new QWidget(this);
    auto *figures = new QHBoxLayout(m_figures);
    figures->setContentsMargins(0, 0, 0, 0);
    figures->setSpacing(24);
    figures->addWidget(m_groups);
    figures->addWidget(m_copies);
    figures->addWidget(m_bytes);
    figures->addStretch(1);
    column->addWidget(m_figures);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    actions->addWidget(m_accept);
    actions->addWidget(m_keepAll);
    actions->addWidget(m_restore);
    actions->addStretch(1);
    actions->addWidget(m_cloud);
    actions->addWidget(m_recheck);
    actions->addWidget(m_trash);
    column->addLayout(actions);

    connect(m_accept, &QPushButton::clicked, this, &DuplicateSummaryPanel::acceptRequested);
    connect(m_keepAll, &QPushButton::clicked, this, &DuplicateSummaryPanel::keepAllRequested);
    connect(m_restore, &QPushButton::clicked, this, &DuplicateSummaryPanel::restoreRequested);
    connect(m_cloud, &QPushButton::clicked, this, &DuplicateSummaryPanel::cloudRequested);
    connect(m_recheck, &QPushButton::clicked, this, &DuplicateSummaryPanel::recheckRequested);
    connect(m_trash, &QPushButton::clicked, this, &DuplicateSummaryPanel::trashRequested);
    setState(State{});
}

QString DuplicateSummaryPanel::trashTitle(qsizetype count, qint64 bytes)
{
    // The count goes in first; it is plain digits, so it cannot bring in a marker that the second
    // arg would fill.
    return QStringLiteral("Move %1 to Trash \u00B7 %2").arg(count).arg(byteSizeText(bytes));
}

void DuplicateSummaryPanel::setState(const State &state)
{
    // A repeated state costs nothing. m_bound lets the constructor's call through: m_state already
    // equals State{} then, and the comparison alone would leave the texts empty.
    if (m_bound && m_state == state)
        return;
    m_bound = true;
    m_state = state;
    const DuplicateFigures &f = state.figures;
    m_groups->setValue(QString::number(f.groups),
                       QStringLiteral("%1 exact \u00B7 %2 optical").arg(f.exactGroups).arg(f.opticalGroups()));
    m_copies->setValue(QString::number(f.suggestedCopies), QStringLiteral("extra copies found"));
    m_bytes->setValue(byteSizeText(f.reclaimableBytes), QStringLiteral("if you delete every duplicate"));

    m_figures->setVisible(state.results);
    m_accept->setVisible(state.results);
    m_keepAll->setVisible(state.results);
    m_trash->setVisible(state.results);
    m_restore->setText(QStringLiteral("Restore %1").arg(state.restorable));
    // Depends on the batch and not on results, so the restore can stand alone after the last group
    // has gone.
    m_restore->setVisible(state.restorable > 0);
    m_cloud->setText(QStringLiteral("Handle %1 in Apple Photos\u2026").arg(state.cloudCopies));
    // Both photo library buttons need groups on show and at least one marked copy from there; 3
    // such copies without results still leave them hidden.
    m_cloud->setVisible(state.results && state.cloudCopies > 0);
    m_recheck->setVisible(state.results && state.cloudCopies > 0);

    // While a batch runs the button keeps its size and shows only the spinning indicator.
    const QString title = trashTitle(state.trashCount, state.trashBytes);
    if (state.trashing) {
        // The width is measured while the button still has its text and icon; after the next two
        // lines the hint would describe an empty button.
        m_trash->setMinimumWidth(m_trash->sizeHint().width());
        m_trash->setText(QString());
        m_trash->setIcon(QIcon());
        // The visible text is gone, so assistive tools get the title from here.
        m_trash->setAccessibleName(title);
        m_trashProgress->show();
    } else {
        // Lets go of the width held during the batch, so the button fits its title again.
        m_trash->setMinimumWidth(0);
        m_trash->setText(title);
        m_trash->setIcon(whiteTrash(devicePixelRatioF()));
        m_trashProgress->hide();
    }
    // Disabled during a batch, which stops a second click from asking for another, and when no
    // copy is marked.
    m_trash->setEnabled(!state.trashing && state.trashCount > 0);
}

void DuplicateSummaryPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A faint tint of the text colour darkens a light theme and lightens a dark one, so no
    // separate colours are needed.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.07f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
}

#include "moc_DuplicateSummaryPanel.cpp"
