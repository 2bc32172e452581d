#include "report/batch_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "qc/quality_names.h"
#include "report/json_file.h"
#include "report/output_names.h"
#include "report/source_record.h"
#include "report/summary_columns.h"

bool readNulList(const QString &path, QList<QByteArray> *entries)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    entries->clear();
    for (const QByteArray &entry : file.readAll().split('\0')) {
        if (!entry.isEmpty())
            entries->append(entry);
    }
    return true;
}

QStringList outputNames(const QList<QByteArray> &images)
{
    QStringList names;
    for (const QByteArray &image : images)
        names.append(outputName(image));
    return names;
}

QStringList sharedNames(const QStringList &names)
{
    QStringList sorted = names;
    sorted.sort();
    QStringList shared;
    for (qsizetype i = 1; i < sorted.size(); ++i) {
        if (sorted[i] == sorted[i - 1] && (shared.isEmpty() || shared.last() != sorted[i]))
            shared.append(sorted[i]);
    }
    return shared;
}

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
    record.type = source ? source->type : QString();
    if (record.state == ImageRecord::State::Measured) {
        record.quality = readJsonObject(directory.filePath(quality_format::kQualityFile));
        record.thumbnail = QFileInfo(directory.filePath(quality_format::kThumbnailFile)).isFile();
    }
    return record;
}

QList<ImageRecord> readRecords(const QString &outputTree, const QStringList &names, const Thresholds &thresholds)
{
    QList<ImageRecord> records;
    const QDir tree(outputTree);
    for (const QString &name : names) {
        records.append(readRecord(QDir(tree.filePath(name)), name));
        raiseFlags(&records.last(), thresholds);
    }
    return records;
}
