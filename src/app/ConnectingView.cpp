/*
 * Centres the title, a progress bar and a caption between two equal stretches; it is built once
 * and holds no state.
 */
#include "app/ConnectingView.h"

#include "app/AppTitle.h"
#include "views/common/TextStyle.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

ConnectingView::ConnectingView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->addStretch(1);

    // Handing over the layout's spacing keeps the gap inside the title equal to the gaps around
    // it.
    layout->addWidget(new AppTitle(layout->spacing(), this));

    auto *progress = new QProgressBar(this);
    // An empty range makes the bar a busy indicator, as no progress figure exists.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(220);
    progress->setAccessibleName(QStringLiteral("Connecting to the engine…"));
    layout->addWidget(progress, 0, Qt::AlignHCenter);

    auto *label = new QLabel(QStringLiteral("Connecting to the engine…"), this);
    label->setAlignment(Qt::AlignCenter);
    TextStyle::makeSecondary(label);
    layout->addWidget(label);

    layout->addStretch(1);
}

#include "moc_ConnectingView.cpp"
