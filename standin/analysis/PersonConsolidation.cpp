/*
 * Merges persons whose faces are close enough to be the same. run takes a snapshot of the locks,
 * prints, persons and declared differences, lets plan work out the merges in memory, and then
 * carries them out in one write that checks the locks and persons again. The comparing is done
 * outside the write. If the locks have changed by then, nothing is merged and the whole round
 * starts over.
 */
#include "analysis/PersonConsolidation.h"

#include "analysis/FaceCatalog.h"
#include "catalog/Catalog.h"
#include "catalog/KeptAnswers.h"
#include "catalog/SaveReply.h"
#include "protection/ProtectedPaths.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace {

struct Person {
    QString name;
    QString kind;
};

struct Merge {
    qint64 into = 0;
    qint64 from = 0;
};

QHash<qint64, Person> readPersons(Catalog &catalog)
{
    QHash<qint64, Person> persons;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT id, name, kind FROM persons"));
    while (rows.next())
        persons.insert(rows.value(0).toLongLong(), {rows.value(1).toString(), rows.value(2).toString()});
    return persons;
}

// Each pair is stored with the lower id first, so a row of 9 and 4 becomes {4, 9}. Lookups must
// use the same order, as plan does by going through sorted ids.
QSet<QPair<qint64, qint64>> readDeclaredDifferent(Catalog &catalog)
{
    QSet<QPair<qint64, qint64>> pairs;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT person_id, other_id FROM dismissed_persons"));
    while (rows.next()) {
        const qint64 a = rows.value(0).toLongLong();
        const qint64 b = rows.value(1).toLongLong();
        pairs.insert({std::min(a, b), std::max(a, b)});
    }
    return pairs;
}

// An empty name clashes with nothing, and names that differ only in case count as the same.
bool namesClash(const QString &a, const QString &b)
{
    return !a.isEmpty() && !b.isEmpty() && a.compare(b, Qt::CaseInsensitive) != 0;
}

// Whether two prints are closer than the limit. The sum stops as soon as it passes the limit:
// prints of different faces are told apart after a small part of their length.
bool closer(const FeaturePrint &a, const FeaturePrint &b, double limit)
{
    // Prints of different lengths can't be compared and count as not close, as do empty ones.
    if (a.isEmpty() || a.size() != b.size())
        return false;
    // Comparing squares saves the root: a limit of 0.4 becomes a bound of 0.16. The test is
    // strict, so a limit of 0 matches nothing, not even equal prints.
    const double bound = limit * limit;
    double sum = 0;
    constexpr qsizetype step = 32;
    for (qsizetype start = 0; start < a.size(); start += step) {
        const qsizetype end = std::min(a.size(), start + step);
        for (qsizetype i = start; i < end; ++i) {
            const double d = double(a[i]) - b[i];
            sum += d * d;
        }
        // The sum can only grow, so stopping here never changes the answer. Testing once per 32
        // values keeps the inner loop free of branches.
        if (sum >= bound)
            return false;
    }
    return sum < bound;
}

bool anyCloser(const QList<FeaturePrint> &a, const QList<FeaturePrint> &b, double limit)
{
    for (const FeaturePrint &x : a) {
        for (const FeaturePrint &y : b) {
            if (closer(x, y, limit))
                return true;
        }
    }
    return false;
}

// The merges, in the order they are made: each person, from the lowest id, takes in every later
// one of its kind that comes close to any face it holds by then.
QList<Merge> plan(const QHash<qint64, Person> &persons, QHash<qint64, QList<FeaturePrint>> prints,
                  const QSet<QPair<qint64, qint64>> &different, std::optional<double> max)
{
    QList<Merge> merges;
    for (const QString &kind : {QStringLiteral("human"), QStringLiteral("pet")}) {
        // A given max replaces the thresholds of both kinds.
        const double limit = max.value_or(FaceCatalog::threshold(kind));
        QList<qint64> ids;
        QHash<qint64, QString> names;
        for (auto it = prints.cbegin(); it != prints.cend(); ++it) {
            const auto person = persons.constFind(it.key());
            if (person != persons.cend() && person->kind == kind) {
                ids.append(it.key());
                names.insert(it.key(), person->name);
            }
        }
        // The hash has no fixed order; sorting makes the plan repeatable and guarantees a < b for
        // the pair lookup below.
        std::sort(ids.begin(), ids.end());
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const qint64 a = ids.at(i);
            // Having no prints left means this person was already merged into an earlier one.
            if (!prints.contains(a))
                continue;
            for (qsizetype j = i + 1; j < ids.size(); ++j) {
                const qint64 b = ids.at(j);
                if (!prints.contains(b) || namesClash(names.value(a), names.value(b)) || different.contains({a, b}))
                    continue;
                // Uses the faces gathered so far: if 1 is close to 2, and 3 only to 2, then 2
                // joins 1 first and 3 follows through the faces of 2.
                if (!anyCloser(prints.value(a), prints.value(b), limit))
                    continue;
                // An unnamed person takes the name at once, so that later candidates are checked
                // against it. If 1 is unnamed and takes in a named 2, a 3 with another name is
                // then refused.
                if (names.value(a).isEmpty())
                    names[a] = names.value(b);
                // take hands over the faces and also removes b, which marks it as merged for the
                // checks above.
                prints[a] += prints.take(b);
                merges.append({a, b});
            }
        }
    }
    return merges;
}

} // namespace

Reply PersonConsolidation::run(const QString &catalogFile, std::optional<double> max, const WriteKeyPtr &key)
{
    Catalog catalog(catalogFile);
    if (!catalog.isOpen())
        return SaveReply::failed(catalog);
    // Planned from what the caller may see (faces on photos of closed collections are left out) and
    // written only while the locks are as they were then: a lock closed or opened meanwhile makes
    // the plan again, so that no merge rests on faces a closed collection holds now.
    constexpr int attempts = 3;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Read before the prints, so that a lock changing while they are read shows up as a
        // difference in the write.
        const QString locks = ProtectedPaths::locksNow(catalog);
        const QHash<qint64, QList<FeaturePrint>> prints = FaceCatalog(catalog).printsByPerson();
        const QList<Merge> merges = plan(readPersons(catalog), prints, readDeclaredDifferent(catalog), max);
        // Checked before the empty plan, because failed reads would otherwise look like nothing to
        // merge.
        if (!catalog.ok())
            return SaveReply::failed(catalog);
        if (merges.isEmpty())
            return SaveReply::kept(catalog, key, Reply::json(QJsonObject{{QStringLiteral("merged"), 0}}));
        int merged = 0;
        bool locksChanged = false;
        Reply answer;
        const bool saved = catalog.write([&] {
            merged = 0;
            locksChanged = ProtectedPaths::locksNow(catalog) != locks;
            // Returning true ends the write without a change and without an error; locksChanged
            // then sends the loop into another attempt.
            if (locksChanged)
                return true;
            // Persons and declared differences may have changed since the plan was made, so each
            // merge is tested again. One that no longer holds is skipped and not counted.
            QHash<qint64, Person> persons = readPersons(catalog);
            const QSet<QPair<qint64, qint64>> different = readDeclaredDifferent(catalog);
            FaceCatalog faces(catalog);
            for (const Merge &merge : merges) {
                const auto into = persons.find(merge.into);
                const auto from = persons.constFind(merge.from);
                if (into == persons.end() || from == persons.cend() || into->kind != from->kind || namesClash(into->name, from->name)
                    || different.contains({merge.into, merge.from}))
                    continue;
                // Done before the merge, which may delete the row of the named person. The copy in
                // the map is updated too, so that later merges into the same person are tested
                // against the new name.
                if (into->name.isEmpty() && !from->name.isEmpty()) {
                    catalog.run(QStringLiteral("UPDATE persons SET name = ? WHERE id = ?"), {from->name, merge.into});
                    into->name = from->name;
                }
                faces.merge(merge.into, merge.from);
                if (key)
                    key->touch(Touches::of(Touches::Kind::person, merge.into).add(Touches::Kind::person, merge.from));
                persons.remove(merge.from);
                ++merged;
            }
            answer = Reply::json(QJsonObject{{QStringLiteral("merged"), merged}});
            // The answer is kept in the same write as the merges, so failing to keep it makes the
            // write report failure.
            return catalog.ok() && KeptAnswers::keep(catalog, key, answer);
        });
        if (!saved)
            return SaveReply::failed(catalog);
        if (!locksChanged)
            return answer;
    }
    // Reached only when the locks differed in all three attempts; none of them merged anything.
    return Reply::error(QStringLiteral("the collection locks kept changing while the persons were compared: try again"), 503);
}
