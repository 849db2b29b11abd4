#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The sidebar's five sections and the order the user gave them by dragging their headers, kept as
// one comma-separated text ("sidebarSectionOrder").
namespace SectionOrder {

inline const QString defaultRaw = QStringLiteral("collections,albums,smart,dupes,clouds");

QStringList defaultOrder();
bool isSection(const QString &id);
// The stored text read leniently: unknown and empty pieces dropped (pieces are not trimmed), known
// ids kept in stored order (a repeat too), missing ones appended in the default order.
QStringList sectionOrder(const QString &raw);
// The text to store after the dragged section was dropped on the target's header: every occurrence
// of the dragged id removed, then the id put in front of the target's first occurrence (at the end
// when the target is gone).
QString saveSectionOrder(const QString &raw, const QString &dragged, const QString &target);

QString title(const QString &id);

struct Info {
    QString title;
    QString text;
};
// The info popover of a section; none for "dupes" and "clouds".
std::optional<Info> sectionInfo(const QString &id);

} // namespace SectionOrder
