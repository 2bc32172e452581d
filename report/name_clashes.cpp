/*
 * Finds output directory names that cannot stand side by side in one tree and words each finding
 * for the user. nameClashes gathers three independent checks over the same list, for shared,
 * nested and reserved names, and sorts the findings by name. One name can appear in several
 * findings, and an empty result means that none of the checks objected.
 */
#include "report/name_clashes.h"

#include <QSet>

#include <algorithm>

#include "report/batch_settings.h"
#include "report/batch_tree.h"

namespace {

const QChar separator = QLatin1Char('/');

// The directories that hold the named one, outermost first: "a/b/c" gives
// "a" and "a/b".
QStringList enclosingDirectories(const QString &name)
{
    QStringList enclosing;
    // Ends at -1, when no separator is left, and also at 0, so a leading separator gives no empty
    // directory name.
    for (qsizetype at = name.indexOf(separator); at > 0; at = name.indexOf(separator, at + 1))
        enclosing.append(name.left(at));
    return enclosing;
}

QList<NameClash> sharedClashes(const QStringList &names)
{
    QList<NameClash> clashes;
    for (const QString &name : sharedNames(names))
        clashes.append({NameClash::Kind::Shared, name, name});
    return clashes;
}

// A directory that is itself an image's and also holds another image's:
// the one job empties what the other writes, or cannot write at all.
QList<NameClash> nestedClashes(const QStringList &names)
{
    const QSet<QString> all(names.cbegin(), names.cend());
    QList<NameClash> clashes;
    for (const QString &name : names) {
        // Every level is looked up, not just the nearest: "a", "a/b" and "a/b/c" together give
        // three clashes, one for "a/b" and two for "a/b/c".
        for (const QString &enclosing : enclosingDirectories(name)) {
            if (all.contains(enclosing))
                clashes.append({NameClash::Kind::Nested, name, enclosing});
        }
    }
    return clashes;
}

QList<NameClash> reservedClashes(const QStringList &names)
{
    const QStringList reserved = batchFileNames();
    QList<NameClash> clashes;
    for (const QString &name : names) {
        // Only the first component can meet the batch's own entries, which lie at the top of the
        // tree: "summary.csv/x.png" clashes, "x/summary.csv" does not.
        const QString top = name.section(separator, 0, 0);
        if (reserved.contains(top))
            clashes.append({NameClash::Kind::Reserved, name, top});
    }
    return clashes;
}

} // namespace

QStringList batchFileNames()
{
    return {QStringLiteral("images.list"), QStringLiteral("outputs.list"), QStringLiteral("joblog.tsv"),
            QStringLiteral("summary.csv"), QStringLiteral("summary.jsonl"), QStringLiteral("report.html"),
            kBatchSettingsFile, QStringLiteral("report-pages"), QStringLiteral("task-logs")};
}

QList<NameClash> nameClashes(const QStringList &names)
{
    QList<NameClash> clashes = sharedClashes(names) + nestedClashes(names) + reservedClashes(names);
    // Stability keeps the findings for one name in the order of the checks above: shared, then
    // nested, then reserved.
    std::stable_sort(clashes.begin(), clashes.end(),
                     [](const NameClash &a, const NameClash &b) { return a.name < b.name; });
    return clashes;
}

QString describeClash(const NameClash &clash)
{
    switch (clash.kind) {
    case NameClash::Kind::Shared:
        return QStringLiteral("%1 would serve more than one image").arg(clash.name);
    case NameClash::Kind::Nested:
        // Both texts go into one arg call, which fills the places in a single pass; with chained
        // calls a "%2" inside a directory name would itself be replaced.
        return QStringLiteral("%1 would lie inside the output directory of the image %2").arg(clash.name, clash.other);
    case NameClash::Kind::Reserved:
        return QStringLiteral("%1 would lie in %2, a file of the batch's own; rename that folder of the input tree")
            .arg(clash.name, clash.other);
    }
    return {};
}
