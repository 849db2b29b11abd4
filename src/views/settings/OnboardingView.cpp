#include "views/settings/OnboardingView.h"

#include "core/AppVersion.h"
#include "core/Defaults.h"
#include "store/LibraryStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

OnboardingView::OnboardingView(LibraryStore *store, std::function<void()> openLibraryPanel,
                               std::function<void()> createLibraryPanel, QWidget *parent)
    : QWidget(parent), m_store(store), m_openLibraryPanel(std::move(openLibraryPanel)),
      m_createLibraryPanel(std::move(createLibraryPanel))
{
    setObjectName(QStringLiteral("OnboardingView"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto *label = new QLabel(QStringLiteral("Onboarding"), this);
    label->setAlignment(Qt::AlignCenter);
    label->setEnabled(false);
    layout->addWidget(label);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *open = new QPushButton(QStringLiteral("Open Library…"), this);
    open->setObjectName(QStringLiteral("openLibraryButton"));
    connect(open, &QPushButton::clicked, this, [this] { finish(m_openLibraryPanel); });
    row->addWidget(open);
    auto *create = new QPushButton(QStringLiteral("New Library…"), this);
    create->setObjectName(QStringLiteral("newLibraryButton"));
    connect(create, &QPushButton::clicked, this, [this] { finish(m_createLibraryPanel); });
    row->addWidget(create);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
}

void OnboardingView::finish(const std::function<void()> &panel)
{
    // The installed build's release note counts as seen once onboarding is done.
    const QString build = AppVersion::buildText();
    m_store->defaults().setValue(QStringLiteral("onboarded"), true);
    m_store->defaults().setValue(QStringLiteral("whatsNewLastSeenBuild"), build == u"?" ? QString() : build);
    // The panel runs after this view may have been replaced: copy it first.
    const auto run = panel;
    if (run)
        run();
}
