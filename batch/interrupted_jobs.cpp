/*
 * Walks the names once and sorts each job by what stands at its result document: a regular file
 * counts as finished, and nothing there has the source record rewritten with its interrupted flag
 * set. A name that fails a check is skipped without a word. A failed write is kept as text and the
 * walk goes on, so one bad directory does not hide the rest.
 */
#include "batch/interrupted_jobs.h"

#include "batch/batch_files.h"
#include "batch/json_file.h"
#include "batch/source_record.h"
#include "common/atomic_write.h"
#include "common/directory_handle.h"
#include "common/tree_files.h"

CutJobs markInterruptedJobs(int treeFd, const QString &treePath, const NulList &names, const QString &run)
{
    CutJobs cut;
    if (!isRunToken(run))
        return cut;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray name = names.at(i);
        if (!outputNameProblem(name).isEmpty())
            continue;
        const DirectoryHandle directory = openDirectoryBelow(treeFd, name, false);
        if (!directory.isOpen())
            continue;
        std::optional<SourceRecord> source = parseSourceDocument(readJsonObject(directory.fd, kSourceFile));
        if (!source || source->run != run)
            continue;
        // Looked at only once the run matches, so a document left by another run is not counted as
        // finished.
        const TreeEntry document = treeEntryAt(directory.fd, QByteArray(kJobDocumentFile));
        if (document == TreeEntry::Regular) {
            ++cut.finished;
            continue;
        }
        // Something else in the way of the document is the job's failure,
        // which the summary tells.
        if (document != TreeEntry::Missing || source->interrupted)
            continue;
        // Only the flag changes; the rest of the parsed record is written back.
        source->interrupted = true;
        const QString why = atomicWriteErrorAt(directory.fd, kSourceFile.toUtf8(), sourceDocument(*source));
        if (why.isEmpty())
            ++cut.interrupted;
        else
            cut.failures.append(QStringLiteral("cannot write %1/%2/%3: %4")
                                    .arg(treePath, QString::fromUtf8(name), kSourceFile, why));
    }
    return cut;
}
