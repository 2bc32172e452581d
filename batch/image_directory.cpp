/*
 * Fills and empties an image's output directory through open directory descriptors; the path
 * strings serve only for messages. Preparing opens or makes the directory, writes the source
 * record and clears the other job files. Removing walks down without making anything, deletes the
 * job files and climbs back as long as directories are empty. Both take the names from one list,
 * so a new kind of job file must be added there to be cleared.
 */
#include "batch/image_directory.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QStringList>

#include "batch/batch_files.h"
#include "batch/source_record.h"
#include "common/atomic_write.h"
#include "common/native_file_name.h"
#include "common/quality_names.h"
#include "common/scope_names.h"
#include "common/system_error.h"
#include "common/tree_files.h"

namespace {

QString whyNotReached(int error)
{
    if (error == ELOOP)
        return QStringLiteral("a symbolic link is in its way");
    if (error == ENOTDIR)
        return QStringLiteral("something other than a directory is in its way");
    return systemErrorText(error);
}

} // namespace

QList<QByteArray> jobFileNames()
{
    QList<QByteArray> names{QByteArray(kJobDocumentFile)};
    for (const ScopeName &scope : kScopeNames)
        names.append(QByteArray(scope.fileName.data(), scope.fileName.size()));
    names += {quality_names::kQualityFile.toUtf8(), quality_names::kThumbnailFile.toUtf8(), kSourceFile.toUtf8()};
    return names;
}

QString prepareImageDirectory(int treeFd, const QString &treePath, const QByteArray &name, const QByteArray &source)
{
    const QString directoryPath = treePath + QLatin1Char('/') + decodeFileNameArgument(name);
    int error = 0;
    const DirectoryHandle directory = openDirectoryBelow(treeFd, name, true, &error);
    if (!directory.isOpen())
        return QStringLiteral("cannot make %1: %2").arg(directoryPath, whyNotReached(error));

    const QByteArray sourceName = kSourceFile.toUtf8();
    QStringList failures;
    // A link or FIFO at a name of the job's own is no file of the job's:
    // replaced, not written through.
    if (treeEntryAt(directory.fd, sourceName) == TreeEntry::Other)
        removeTreeEntry(directory.fd, sourceName);
    if (const QString why = atomicWriteErrorAt(directory.fd, sourceName, source); !why.isEmpty())
        failures.append(QStringLiteral("cannot write %1/%2: %3").arg(directoryPath, kSourceFile, why));
    // The list also holds the record just written, which must be skipped or it would be deleted
    // again.
    for (const QByteArray &file : jobFileNames()) {
        if (file != sourceName && !removeTreeEntry(directory.fd, file))
            failures.append(QStringLiteral("cannot remove %1/%2: %3")
                                .arg(directoryPath, QString::fromUtf8(file), systemErrorText(errno)));
    }
    return failures.join(QStringLiteral("; "));
}

void removeImageOutputs(int treeFd, const QByteArray &name)
{
    // A name that is no proper relative path is dropped before any directory is opened.
    if (!relativePathProblem(name).isEmpty())
        return;
    const QList<QByteArray> components = name.split('/');
    // The directories from the tree down, each held open so that the way
    // back up is the way that was walked down.
    std::vector<DirectoryHandle> opened;
    for (const QByteArray &component : components) {
        const int at = opened.empty() ? treeFd : opened.back().fd;
        // The false keeps a missing directory from being made; the function then returns with
        // nothing removed.
        DirectoryHandle next = openDirectoryBelow(at, component, false);
        if (!next.isOpen())
            return;
        opened.push_back(std::move(next));
    }
    // Failures are not reported: a file that stays keeps its directory from being empty, which
    // ends the climb.
    for (const QByteArray &file : jobFileNames())
        removeTreeEntry(opened.back().fd, file);
    // Only an empty directory goes; the first that does not ends the climb.
    for (qsizetype level = components.size() - 1; level >= 0; --level) {
        // Dropping the level itself leaves its parent at the back. For x/y/gone.png the first
        // round removes gone.png from y, and the last removes x from the tree.
        opened.pop_back();
        const int parent = opened.empty() ? treeFd : opened.back().fd;
        if (::unlinkat(parent, components[level].constData(), AT_REMOVEDIR) != 0)
            return;
    }
}
