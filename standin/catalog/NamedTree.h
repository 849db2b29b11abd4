#pragma once

#include "catalog/NamedRows.h"

// Named rows that form a tree through parent_id (0: at the top): collections and albums.
// What both trees do alike: create below a parent, move without cutting a branch off,
// and name a node together with everything below it.
class NamedTree : public NamedRows
{
public:
    static NamedTree collections();
    static NamedTree albums();

    // SQL naming the ids of a node and every node below it; binds one id.
    QString subtreeSql() const;

    // Body {"name", "parent_id"}; answers {"id"} of the new node.
    Reply create(const Request &request, Catalog &catalog) const;
    // Path argument 0 names the node, the body {"parent_id"} its new parent.
    Reply move(const Request &request, Catalog &catalog) const;

private:
    NamedTree(QString table, QString noun, QString moveRefusal);

    QString m_moveRefusal;
};
