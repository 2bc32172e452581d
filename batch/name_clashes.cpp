/*
 * Finds three kinds of clash over the same names and merges them into one list sorted by name.
 * Positions are sorted instead of the names themselves; the shared search compares neighbours in
 * that order, the nested search looks up enclosing directories in it, and the reserved search
 * needs no order. The views point into the list's bytes, so the list must not change meanwhile;
 * the clashes found hold text of their own.
 */
#include "batch/name_clashes.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <vector>

#include "batch/batch_files.h"
#include "batch/lists.h"
#include "common/native_file_name.h"

namespace {

using Name = std::string_view;

QString nameText(Name name)
{
    return decodeFileNameArgument(QByteArray(name.data(), qsizetype(name.size())));
}

// The positions of the names in byte order, so that equal names are
// neighbours and a name is found by halving.
std::vector<qsizetype> sortedPositions(const NulList &names)
{
    std::vector<qsizetype> order(std::size_t(names.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::sort(order.begin(), order.end(), [&names](qsizetype a, qsizetype b) { return names.view(a) < names.view(b); });
    return order;
}

bool contains(const NulList &names, const std::vector<qsizetype> &order, Name name)
{
    // The order must come from sortedPositions over the same names, as the halving relies on the
    // same byte comparison. It stops at the first name not less than the wanted one, which may be
    // a different name or the end.
    const auto at = std::lower_bound(order.cbegin(), order.cend(), name,
                                     [&names](qsizetype position, Name wanted) { return names.view(position) < wanted; });
    return at != order.cend() && names.view(*at) == name;
}

QList<NameClash> sharedClashes(const NulList &names, const std::vector<qsizetype> &order)
{
    QList<NameClash> clashes;
    for (std::size_t i = 1; i < order.size(); ++i) {
        const Name name = names.view(order[i]);
        // Told at the second of a group of equal names only: for x, x, x the step i = 1 reports
        // and i = 2 finds the same name two back and stays silent. The test for i == 1 comes
        // first, as there is no entry two back then.
        if (name == names.view(order[i - 1]) && (i == 1 || name != names.view(order[i - 2]))) {
            const QString text = nameText(name);
            clashes.append({NameClash::Kind::Shared, text, text});
        }
    }
    return clashes;
}

// A directory that is itself an image's and also holds another image's:
// the one job empties what the other writes, or cannot write at all. The
// directories that hold a name are checked outermost first: "a/b/c" is
// held by "a" and "a/b".
QList<NameClash> nestedClashes(const NulList &names, const std::vector<qsizetype> &order)
{
    QList<NameClash> clashes;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const Name name = names.view(i);
        // Cutting only at slashes keeps "a.pngx/b" apart from "a.png". If both "a" and "a/b" are
        // images, "a/b/c" gives two clashes.
        for (std::size_t at = name.find('/'); at != Name::npos && at > 0; at = name.find('/', at + 1)) {
            if (contains(names, order, name.substr(0, at)))
                clashes.append({NameClash::Kind::Nested, nameText(name), nameText(name.substr(0, at))});
        }
    }
    return clashes;
}

QList<NameClash> reservedClashes(const NulList &names)
{
    // Converted once, ahead of the walk over what may be very many names.
    std::vector<QByteArray> reserved;
    for (const QString &file : batchFileNames())
        reserved.push_back(file.toUtf8());
    QList<NameClash> clashes;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const Name name = names.view(i);
        // Without a slash, find gives npos and substr takes the whole name, so a name equal to a
        // batch file is found too.
        const Name top = name.substr(0, name.find('/'));
        for (const QByteArray &file : reserved) {
            if (top == Name(file.constData(), std::size_t(file.size()))) {
                clashes.append({NameClash::Kind::Reserved, nameText(name), nameText(top)});
                break;
            }
        }
    }
    return clashes;
}

} // namespace

QList<NameClash> nameClashes(const QStringList &names)
{
    return nameClashes(nulList(names));
}

QList<NameClash> nameClashes(const NulList &names)
{
    const std::vector<qsizetype> order = sortedPositions(names);
    QList<NameClash> clashes = sharedClashes(names, order) + nestedClashes(names, order) + reservedClashes(names);
    // Compares names alone; being stable, it keeps the clashes of one name in the order shared,
    // nested, reserved, with enclosing directories outermost first.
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
        // Both texts go in with one arg call, so a "%1" within a name stays as it is.
        return QStringLiteral("%1 would lie inside the output directory of the image %2").arg(clash.name, clash.other);
    case NameClash::Kind::Reserved:
        return QStringLiteral("%1 would lie in %2, a file of the batch's own; rename that folder of the input tree")
            .arg(clash.name, clash.other);
    }
    // Reached only by a value that is none of the kinds above.
    return {};
}
