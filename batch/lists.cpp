#include "report/batch_tree.h"

#include <QThread>

#include <algorithm>
#include <cstring>
#include <future>
#include <thread>

#include <cerrno>

#include "common/directory_handle.h"
#include "common/native_file_name.h"
#include "common/quality_names.h"
#include "common/tree_files.h"
#include "report/json_file.h"
#include "report/name_clashes.h"
#include "report/output_names.h"
#include "report/source_record.h"
#include "report/summary_columns.h"

QByteArray NulList::at(qsizetype i) const
{
    const std::string_view entry = view(i);
    return QByteArray(entry.data(), qsizetype(entry.size()));
}

void NulList::append(const QByteArray &entry)
{
    starts.push_back(bytes.size());
    bytes += entry;
    bytes += '\0';
}

QString readNulList(int dirFd, const QByteArray &name, NulList *list)
{
    TreeFileRead file = readTreeFile(dirFd, name, kTreeListCap);
    if (!file.read())
        return treeReadProblem(file);
    list->bytes = std::move(file.bytes);
    list->starts.clear();
    // The last entry may lack its NUL; the array's own terminator ends it.
    const char *const data = list->bytes.constData();
    for (qsizetype at = 0; at < list->bytes.size();) {
        const qsizetype length = qsizetype(std::strlen(data + at));
        if (length > 0)
            list->starts.push_back(at);
        at += length + 1;
    }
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
    for (qsizetype i = 0; i < images.size(); ++i)
        names.append(outputName(images.at(i)).toUtf8());
    return names;
}

ImageRecord readRecord(int treeFd, const QString &name)
{
    int error = 0;
    const DirectoryHandle directory = openDirectoryBelow(treeFd, encodeFileName(name), false, &error);
    if (!directory.isOpen())
        return error == ENOENT ? notRunRecord(name) : recordWithUnreadableDocument(name);
    const std::optional<SourceRecord> source = parseSourceDocument(readJsonObject(directory.fd, kSourceFile));
    ImageRecord record;
    const TreeFileRead document = readTreeFile(directory.fd, "result.json", kTreeDocumentCap);
    if (document.read())
        record = recordFromDocument(name, document.bytes);
    else if (document.status != TreeFileRead::Status::Missing)
        record = recordWithUnreadableDocument(name);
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
                        const Thresholds &thresholds, const std::function<void(const ImageRecord &)> &take)
{
    // Small enough that two chunks of records are a few megabytes, large
    // enough that starting the threads costs nothing beside the reading.
    constexpr qsizetype kChunk = 2048;
    const int threads = std::max(1, QThread::idealThreadCount());
    const DirectoryHandle tree = openDirectory(outputTree);
    // The records of positions [first, first + size), each thread taking
    // every threads-th of them.
    const auto readChunk = [&](qsizetype first, std::vector<ImageRecord> &records) {
        records.assign(std::size_t(std::min(kChunk, count - first)), ImageRecord());
        const auto readEvery = [&](int offset) {
            for (std::size_t i = std::size_t(offset); i < records.size(); i += std::size_t(threads)) {
                const QString name = nameAt(first + qsizetype(i));
                records[i] = readRecord(tree.fd, name);
                raiseFlags(&records[i], thresholds);
            }
        };
        std::vector<std::thread> helpers;
        for (int offset = 1; offset < threads; ++offset)
            helpers.emplace_back(readEvery, offset);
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
        for (const ImageRecord &record : current)
            take(record);
        if (ahead.valid())
            ahead.get();
        std::swap(current, next);
    }
}
