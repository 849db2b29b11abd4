/*
 * Builds a row of four icon-and-number pairs and keeps the numbers current. One helper makes each
 * pair, and the constructor keeps just the number labels, filling them once before it connects the
 * update slots. From then on the data takes two separate paths: the content view's visible list
 * sets the first number, while the store's stats set the other three together.
 */
#include "app/CountsBar.h"

#include "app/ContentView.h"
#include "store/LibraryStore.h"
#include "views/common/LayoutFence.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

namespace {

// A symbol and a number, with one help text for both.
QLabel *addCount(QHBoxLayout *row, QWidget *parent, const QString &symbol, const QColor &tint, const QString &help)
{
    auto *icon = new QLabel(parent);
    icon->setPixmap(SystemSymbol::pixmap(symbol, 12, tint, parent->devicePixelRatioF()));
    icon->setToolTip(help);
    auto *value = new QLabel(parent);
    TextStyle::apply(value, TextStyle::Font::caption);
    value->setToolTip(help);
    auto *pair = new QHBoxLayout;
    pair->setSpacing(3);
    pair->addWidget(icon);
    pair->addWidget(value);
    row->addLayout(pair);
    // The label is returned without text, so it stays blank until updateShown or updateStats
    // writes to it. The icon is not handed back because nothing here changes it later.
    return value;
}

} // namespace

CountsBar::CountsBar(LibraryStore *store, ContentView *content, QWidget *parent)
    : QWidget(parent), m_store(store), m_content(content)
{
    setObjectName(QStringLiteral("countsBar"));
    auto *counts = new QWidget;
    auto *row = new QHBoxLayout(counts);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const QColor primary = palette().color(QPalette::WindowText);
    m_shown = addCount(row, counts, QStringLiteral("line.3.horizontal.decrease.circle"), primary,
                       QStringLiteral("Photos matching the current filters"));
    auto *divider = new QFrame(counts);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(12);
    row->addWidget(divider);
    m_total = addCount(row, counts, QStringLiteral("photo.stack"), primary, QStringLiteral("Total photos in this view"));
    m_suggested = addCount(row, counts, QStringLiteral("star"), SystemColor::green(),
                           QStringLiteral("Suggested (rated 1★ or better)"));
    m_kept = addCount(row, counts, QStringLiteral("checkmark"), SystemColor::green(), QStringLiteral("Photos you've kept"));
    row->addStretch(1);
    // The counts change with every page, decision and filter; a new number as wide as the last one
    // (most are) is laid out inside the bar, without a relayout of the window.
    auto *fence = new QHBoxLayout(this);
    fence->setContentsMargins(0, 0, 0, 0);
    fence->addWidget(new LayoutFence(counts, this, LayoutFence::Width::current));

    // Both run by hand first, since the signals below report later changes only. They write
    // through the four label pointers, so the addCount calls have to come before them.
    updateShown();
    updateStats();
    connect(content, &ContentView::visibleImagesChanged, this, &CountsBar::updateShown);
    connect(store, &LibraryStore::statsChanged, this, &CountsBar::updateStats);
}

void CountsBar::updateShown()
{
    m_shown->setText(QString::number(m_content->visibleImages().size()) + QStringLiteral(" shown"));
}

void CountsBar::updateStats()
{
    const CollectionStats &stats = m_store->stats();
    m_total->setText(QString::number(stats.total));
    // The suggested number is read from survivors. With total 12000, survivors 340 and kept 25 the
    // labels read "12000", "340" and "25", as QString::number adds no group separators.
    m_suggested->setText(QString::number(stats.survivors));
    m_kept->setText(QString::number(stats.kept));
}

#include "moc_CountsBar.cpp"
