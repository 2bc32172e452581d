/*
 * Reads an output tree back into image records, and keeps lists of names as NUL-separated bytes
 * with the offset at which each entry starts. A record is pieced together from the files in one
 * image's directory, and which of them exist decides its state. For a whole batch, records are
 * read in chunks by several threads but handed over one at a time in list order, with the next
 * chunk read meanwhile.
 */
#include "report/batch_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <future>
#include <thread>

#include "common/quality_names.h"
#include "report/json_file.h"
#include "report/output_names.h"
#include "report/source_record.h"
#include "report/summary_columns.h"

QByteArray NulList::at(qsizetype i) const
{
    const std::string_view entry = view(i);
    return QByteArray(entry.data(), qsizetype(entry.size()));
}

// The start is noted before the bytes grow, so it points at the entry's first byte: "a" then "bc"
// gives starts 0 and 2.
void NulList::append(const QByteArray &entry)
{
    starts.push_back(bytes.size());
    bytes += entry;
    bytes += '\0';
}

// When the file cannot be opened the list keeps what it had.
bool readNulList(const QString &path, NulList *list)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    list->bytes = file.readAll();
    list->starts.clear();
    // The last entry may lack its NUL; the array's own terminator ends it.
    const char *const data = list->bytes.constData();
    for (qsizetype at = 0; at < list->bytes.size();) {
        const qsizetype length = qsizetype(std::strlen(data + at));
        // Empty entries are skipped: for the bytes a, NUL, NUL, b, c the starts are 0 and 3.
        if (length > 0)
            list->starts.push_back(at);
        at += length + 1;
    }
    return true;
}

bool readNulList(const QString &path, QList<QByteArray> *entries)
{
    NulList list;
    if (!readNulList(path, &list))
        return false;
    entries->clear();
    for (qsizetype i = 0; i < list.size(); ++i)
        entries->append(list.at(i));
    return true;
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

// Name i belongs to image i, so the two lists can be walked by one index.
NulList outputNameList(const NulList &images)
{
    NulList names;
    for (qsizetype i = 0; i < images.size(); ++i)
        names.append(outputName(images.at(i)).toUtf8());
    return names;
}

// The order of the checks matters: a result that exists but cannot be opened is told apart from a
// missing one, and only then does the source file separate an image without a result from one
// never run.
ImageRecord readRecord(const QDir &directory, const QString &name)
{
    const std::optional<SourceRecord> source = parseSourceDocument(readJsonObject(directory.filePath(kSourceFile)));
    ImageRecord record;
    QFile document(directory.filePath(QStringLiteral("result.json")));
    if (document.open(QIODevice::ReadOnly))
        record = recordFromDocument(name, document.readAll());
    else if (document.exists())
        record = recordWithUnreadableDocument(name);
    else if (QFileInfo::exists(directory.filePath(kSourceFile)))
        record = recordWithoutDocument(name);
    else
        record = notRunRecord(name);
    // Set after the branches, because each of them replaces the whole record.
    record.type = source ? source->type : QString();
    if (record.state == ImageRecord::State::Measured) {
        record.quality = readJsonObject(directory.filePath(quality_format::kQualityFile));
        record.thumbnail = QFileInfo(directory.filePath(quality_format::kThumbnailFile)).isFile();
    }
    return record;
}

// nameAt is called from several threads at once, so it must allow that; take runs on the calling
// thread alone.
void readRecordsInOrder(const QString &outputTree, qsizetype count, const std::function<QString(qsizetype)> &nameAt,
                        const Thresholds &thresholds, const std::function<void(const ImageRecord &)> &take)
{
    // Small enough that two chunks of records are a few megabytes, large
    // enough that starting the threads costs nothing beside the reading.
    constexpr qsizetype kChunk = 2048;
    const int threads = std::max(1, QThread::idealThreadCount());
    const QDir tree(outputTree);
    // The records of positions [first, first + size), each thread taking
    // every threads-th of them.
    const auto readChunk = [&](qsizetype first, std::vector<ImageRecord> &records) {
        // The last chunk may be short: a count of 5000 gives 2048, 2048 and 904. Sizing the vector
        // before the threads start lets each write its own elements without a lock.
        records.assign(std::size_t(std::min(kChunk, count - first)), ImageRecord());
        const auto readEvery = [&](int offset) {
            // With 4 threads, offset 1 takes 1, 5, 9 and so on.
            for (std::size_t i = std::size_t(offset); i < records.size(); i += std::size_t(threads)) {
                const QString name = nameAt(first + qsizetype(i));
                records[i] = readRecord(QDir(tree.filePath(name)), name);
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
        // The reader must be done with next before the swap; get also rethrows an exception from
        // it.
        if (ahead.valid())
            ahead.get();
        std::swap(current, next);
    }
}
