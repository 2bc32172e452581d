#include "report/batch_tree.h"

#include <QDir>
#include <QFile>

#include "report/output_names.h"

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

QList<ImageRecord> readRecords(const QString &outputTree, const QStringList &names)
{
    QList<ImageRecord> records;
    const QDir tree(outputTree);
    for (const QString &name : names) {
        QFile document(tree.filePath(name + QStringLiteral("/result.json")));
        if (document.open(QIODevice::ReadOnly))
            records.append(recordFromDocument(name, document.readAll()));
        else
            records.append(recordWithoutDocument(name));
    }
    return records;
}
