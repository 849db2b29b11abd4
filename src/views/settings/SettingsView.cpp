/*
 * Assembles the settings window's content: one page per topic, added in display order to a tab
 * widget of fixed size. Pages that need only user defaults get those from the store, the others
 * get the store itself. The pages do their own reading and writing; this view only creates and
 * holds them. A small proxy style narrows the tabs so that their titles fit the width.
 */
#include "views/settings/SettingsView.h"

#include "platform/FolderPhotoLibrary.h"
#include "store/LibraryStore.h"
#include "views/common/SystemSymbol.h"
#include "views/settings/AISettings.h"
#include "views/settings/BackupSettings.h"
#include "views/settings/ConnectionSettings.h"
#include "views/settings/CullingSettings.h"
#include "views/settings/DisplaySettings.h"
#include "views/settings/ImportSettings.h"
#include "views/settings/LibrarySettings.h"
#include "views/settings/PhotoLibrarySettings.h"
#include "views/settings/PublishingSettings.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Nine tabs share the fixed width: their titles get less room around them than the style's.
class CompactTabStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // Answers just the metric for the extra width around a tab's title and leaves every other one
    // to the base style, so the tabs otherwise look native.
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_TabBarTabHSpace)
            return 12;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

SettingsView::SettingsView(LibraryStore *store, std::function<void(QWidget *)> convertLibrary, QWidget *parent)
    : QWidget(parent), m_store(store), m_tabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("SettingsView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    m_tabs->setFixedSize(720, 640);
    // A proxy style takes ownership of its base. It therefore gets a new instance of the
    // application's style by name: handed QApplication::style() itself, it would delete the style
    // the whole application uses.
    auto *tabStyle = new CompactTabStyle(QStyleFactory::create(QApplication::style()->name()));
    // setStyle doesn't take ownership, so the tab bar is made the parent and the style is deleted
    // with it.
    tabStyle->setParent(m_tabs->tabBar());
    m_tabs->tabBar()->setStyle(tabStyle);
    layout->addWidget(m_tabs, 0, Qt::AlignCenter);

    // addTab takes the page over, which is why the pages below are created without a parent.
    const auto add = [this](QWidget *tab, const char *title, const char *symbol) {
        m_tabs->addTab(tab, SystemSymbol::icon(QLatin1String(symbol)), QString::fromUtf8(title));
    };
    // The callback is moved into this page and is not usable afterwards. The first page added is
    // also the one shown at the start.
    add(new LibrarySettings(store, std::move(convertLibrary)), "Library", "books.vertical");
    add(new DisplaySettings(store->defaults()), "Display", "photo");
    add(new CullingSettings(store), "Culling", "wand.and.stars");
    add(new ImportSettings(store->defaults()), "Import", "square.and.arrow.down");
    add(new AISettings(store), "AI", "sparkles");
    add(new ConnectionSettings(store), "Engine", "cpu");
    add(new PublishingSettings(store->defaults()), "Publishing", "globe");
    add(new BackupSettings(store), "Backups", "externaldrive.badge.timemachine");
    add(new PhotoLibrarySettings(store->defaults(), FolderPhotoLibrary::defaultRoot()), "Photo Library",
        "photo.on.rectangle");
}

#include "moc_SettingsView.cpp"
