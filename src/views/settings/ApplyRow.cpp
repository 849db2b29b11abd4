/*
 * Shows the editor's status beside an Apply button and passes clicks and the Return keys on to the
 * editor. The row keeps no copy of the editor's state: press() calls apply(), and the label and
 * button change only when the editor emits stateChanged and redraw() reads it again.
 */
#include "views/settings/ApplyRow.h"

#include "views/common/TextStyle.h"
#include "views/settings/EngineSettingsEditor.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

ApplyRow::ApplyRow(EngineSettingsEditor *editor, QWidget *tab, QWidget *parent)
    : QWidget(parent), m_editor(editor), m_status(new QLabel(this)), m_button(new QPushButton(this))
{
    setObjectName(QStringLiteral("applyRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_status->setObjectName(QStringLiteral("applyStatus"));
    TextStyle::apply(m_status, TextStyle::Font::caption);
    TextStyle::makeSecondary(m_status);
    m_button->setObjectName(QStringLiteral("apply"));
    m_button->setDefault(true);
    row->addWidget(m_status, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    connect(m_button, &QPushButton::clicked, this, &ApplyRow::press);

    // The settings window is no dialog: its tabs get the default button's keys here.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *shortcut = new QShortcut(QKeySequence(key), tab);
        // Fires while the focus is on the tab or a widget inside it, so keys pressed elsewhere in
        // the window don't apply this tab's settings.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_button->isEnabled())
                m_button->click();
        });
    }
    connect(m_editor, &EngineSettingsEditor::stateChanged, this, &ApplyRow::redraw);
    redraw();
}

void ApplyRow::redraw()
{
    m_status->setText(m_editor->status().value_or(QString()));
    m_status->setVisible(m_editor->status().has_value());
    m_button->setText(m_editor->saving() ? QStringLiteral("Saving\u2026") : QStringLiteral("Apply"));
    // Disabled until the editor has loaded and again during a save, which also blocks the
    // shortcuts.
    m_button->setEnabled(!m_editor->saving() && m_editor->loaded());
}

void ApplyRow::press()
{
    m_editor->apply();
}

#include "moc_ApplyRow.cpp"
