/*
 * Reads the records of a tree's images from their output directories and hands them to a callback
 * in list order. readRecord settles one image's state from the files in its directory.
 * readRecordsInOrder calls it from several threads, a chunk at a time, and reads one chunk ahead
 * while the calling thread passes on the one before, so at most two chunks are held at once.
 */
#include "report/record_reading.h"

#include <QThread>

#include <algorithm>
#include <future>
#include <thread>

#include <cerrno>

#include "batch/batch_files.h"
#include "batch/json_file.h"
#include "batch/source_record.h"
#include "common/directory_handle.h"
#include "common/native_file_name.h"
#include "common/quality_names.h"
#include "common/tree_files.h"
#include "report/summary_columns.h"

ImageRecord readRecord(int treeFd, const QString &name)
{
    int error = 0;
    const DirectoryHandle directory = openDirectoryBelow(treeFd, encodeFileName(name), false, &error);
    // Only a directory that does not exist counts as not run; any other failure to open it hides
    // what the job left, so it is told as failed.
    if (!directory.isOpen())
        return error == ENOENT ? notRunRecord(name) : recordWithUnreadableDocument(name);
    const std::optional<SourceRecord> source = parseSourceDocument(readJsonObject(directory.fd, kSourceFile));
    ImageRecord record;
    // The order of the tests decides the state: a document outranks an interrupted mark, and the
    // mark outranks the mere presence of the source file. That last test looks at the entry, not
    // at the parsed record, so a source file that cannot be parsed still tells that the job ran.
    const TreeFileRead document = readTreeFile(directory.fd, kJobDocumentFile, kTreeDocumentCap);
    if (document.read())
        record = recordFromDocument(name, document.bytes);
    else if (document.status != TreeFileRead::Status::Missing)
        record = recordWithUnreadableDocument(name);
    else if (source && source->interrupted)
        record = interruptedRecord(name);
    else if (treeEntryAt(directory.fd, encodeFileName(kSourceFile)) != TreeEntry::Missing)
        record = recordWithoutDocument(name);
    else
        record = notRunRecord(name);
    record.type = source ? source->type : QString();
    if (record.state == ImageRecord::State::Measured) {
        record.quality = readJsonObject(directory.fd, quality_names::kQualityFile);
        record.thumbnail =
            treeEntryAt(directory.fd, encodeFileName(quality_names::kThumbnailFile)) == TreeEntry::Regular;
    }
    return record;
}

void readRecordsInOrder(const QString &outputTree, qsizetype count, const std::function<QString(qsizetype)> &nameAt,
                        const FlagSettings &settings, const std::function<void(const ImageRecord &)> &take)
{
    // Small enough that two chunks of records are a few megabytes, large
    // enough that starting the threads costs nothing beside the reading.
    constexpr qsizetype kChunk = 2048;
    const int threads = std::max(1, QThread::idealThreadCount());
    const DirectoryHandle tree = openDirectory(outputTree);
    // The records of positions [first, first + size), each thread taking
    // every threads-th of them.
    const auto readChunk = [&](qsizetype first, std::vector<ImageRecord> &records) {
        // The last chunk may be shorter: a count of 5000 gives chunks of 2048, 2048 and 904.
        records.assign(std::size_t(std::min(kChunk, count - first)), ImageRecord());
        const auto readEvery = [&](int offset) {
            // With 3 threads, offset 1 takes records 1, 4, 7 and so on. No two threads touch the
            // same element and the vector is not resized meanwhile, so no lock is needed; nameAt,
            // however, is called from several threads at once and must allow that.
            for (std::size_t i = std::size_t(offset); i < records.size(); i += std::size_t(threads)) {
                const QString name = nameAt(first + qsizetype(i));
                records[i] = readRecord(tree.fd, name);
                raiseFlags(&records[i], settings);
            }
        };
        std::vector<std::thread> helpers;
        for (int offset = 1; offset < threads; ++offset)
            helpers.emplace_back(readEvery, offset);
        // The thread that runs the chunk takes offset 0 itself, so one helper fewer is started.
        readEvery(0);
        for (std::thread &helper : helpers)
            helper.join();
    };

    // While one chunk is handed over in order, the next is being read.
    std::vector<ImageRecord> current, next;
    if (count > 0)
        readChunk(0, current);
    for (qsizetype first = 0; first < count; first += kChunk) {
        std::future<void> ahead;
        if (first + kChunk < count)
            ahead = std::async(std::launch::async, readChunk, first + kChunk, std::ref(next));
        // take runs on the caller's thread alone, one record after another, and needs no locking
        // of its own against other calls of it.
        for (const ImageRecord &record : current)
            take(record);
        // The wait must come before the swap, because the reader is still filling next until then.
        // In the last round nothing was started and there is nothing to wait for.
        if (ahead.valid())
            ahead.get();
        std::swap(current, next);
    }
}
