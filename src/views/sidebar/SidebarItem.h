/*
 * Identifies a sidebar row by its kind plus either a number or a text key. The factories fill only
 * the field their kind uses and leave the other at its default, so two items built for the same
 * row compare equal.
 */
#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

// The value of the sidebar list's selection: which scope a row stands for.
struct SidebarItem {
    enum class Kind { allPhotos, collection, album, smart, duplicates, duplicateScope };

    Kind kind = Kind::allPhotos;
    qint64 id = 0;   // collection, album and smart
    QString scopeKey; // duplicateScope

    static SidebarItem allPhotos() { return {}; }
    static SidebarItem collection(qint64 id) { return {Kind::collection, id, {}}; }
    static SidebarItem album(qint64 id) { return {Kind::album, id, {}}; }
    static SidebarItem smart(qint64 id) { return {Kind::smart, id, {}}; }
    static SidebarItem duplicates() { return {Kind::duplicates, 0, {}}; }
    static SidebarItem duplicateScope(const QString &key) { return {Kind::duplicateScope, 0, key}; }

    friend bool operator==(const SidebarItem &, const SidebarItem &) = default;
    friend size_t qHash(const SidebarItem &item, size_t seed = 0)
    {
        // Must cover the same fields as operator==, so that equal items hash alike. The kind is
        // part of both because ids may repeat across kinds: collection 5 and album 5 are different
        // items.
        return qHashMulti(seed, int(item.kind), item.id, item.scopeKey);
    }
};

Q_DECLARE_METATYPE(SidebarItem)
