/*
 * Builds, reads and checks lists whose entries lie end to end in one byte block, with an offset
 * for each. A list from disk goes through readNulList to nulListOf, while one made in memory grows
 * by append. The two entry checks share one signature, so firstRefusedEntry can run either over a
 * list.
 */
#include "batch/lists.h"

#include <cstring>

#include "batch/batch_files.h"
#include "batch/output_names.h"
#include "common/native_file_name.h"
#include "common/tree_files.h"

QByteArray NulList::at(qsizetype i) const
{
    // The view ends at the entry's NUL; the bytes are copied, so the result outlives changes to
    // the list.
    const std::string_view entry = view(i);
    return QByteArray(entry.data(), qsizetype(entry.size()));
}

void NulList::append(const QByteArray &entry)
{
    // Taken before the bytes grow: appending "ab" and then "c" gives the offsets 0 and 3.
    starts.push_back(bytes.size());
    bytes += entry;
    bytes += '\0';
}

NulList nulListOf(QByteArray bytes)
{
    NulList list;
    list.bytes = std::move(bytes);
    // The last entry may lack its NUL; the array's own terminator ends it.
    const char *const data = list.bytes.constData();
    for (qsizetype at = 0; at < list.bytes.size();) {
        const qsizetype length = qsizetype(std::strlen(data + at));
        if (length > 0)
            list.starts.push_back(at);
        // Steps over the NUL too. Without a last NUL this lands one past the size, which the loop
        // condition still ends on.
        at += length + 1;
    }
    return list;
}

QString readNulList(int dirFd, const QByteArray &name, NulList *list)
{
    TreeFileRead file = readTreeFile(dirFd, name, kTreeListCap);
    // On failure the caller's list is left untouched.
    if (!file.read())
        return treeReadProblem(file);
    *list = nulListOf(std::move(file.bytes));
    return QString();
}

QString listedImageProblem(const QByteArray &entry)
{
    return relativePathProblem(entry);
}

QString outputNameProblem(const QByteArray &entry)
{
    if (const QString why = relativePathProblem(entry); !why.isEmpty())
        return why;
    // outputName escapes a raw byte 0xE9 as %E9, so such an entry comes back changed and is
    // refused, while "caf%E9.png" comes back as it was.
    if (outputName(entry).toUtf8() != entry)
        return QStringLiteral("it is not a name the batch gives (not valid UTF-8)");
    const QByteArray top = entry.left(entry.indexOf('/'));
    for (const QString &file : batchFileNames()) {
        if (top == file.toUtf8())
            return QStringLiteral("it lies in %1, a file of the batch's own").arg(file);
    }
    return QString();
}

QString listEntryText(const QByteArray &entry)
{
    constexpr qsizetype kShown = 200;
    return decodeFileNameArgument(entry.left(kShown)) + (entry.size() > kShown ? QStringLiteral("...") : QString());
}

QString firstRefusedEntry(const QString &listName, const NulList &list, QString (*check)(const QByteArray &))
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QByteArray entry = list.at(i);
        // The entry and the reason go in with one arg call, so percent signs inside an entry are
        // not taken for places to fill.
        if (const QString why = check(entry); !why.isEmpty())
            return QStringLiteral("%1 entry %2 (%3): %4")
                .arg(listName)
                .arg(i + 1)
                .arg(listEntryText(entry), why);
    }
    return QString();
}

NulList nulList(const QList<QByteArray> &entries)
{
    NulList list;
    // An empty entry keeps its place here, unlike in nulListOf, so it is lost once the bytes are
    // parsed again.
    for (const QByteArray &entry : entries)
        list.append(entry);
    return list;
}

NulList nulList(const QStringList &entries)
{
    NulList list;
    for (const QString &entry : entries)
        list.append(entry.toUtf8());
    return list;
}

NulList outputNameList(const NulList &images)
{
    NulList names;
    // One name for each image at the same index, so the two lists can be read side by side.
    for (qsizetype i = 0; i < images.size(); ++i)
        names.append(outputName(images.at(i)).toUtf8());
    return names;
}
