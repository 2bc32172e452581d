#pragma once

// vantrel-report streams its records and summary lines one at a time; the
// tests of report/ want them for a whole list at once, built here on the
// same functions.

#include "report/record_reading.h"
#include "report/summary_text.h"
#include "tests/support/batch_lists.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The whole of summary.csv for these records.
inline QByteArray summaryCsv(const QList<ImageRecord> &records)
{
    QByteArray text = summaryCsvHeader();
    for (const ImageRecord &record : records)
        text += summaryCsvLine(record);
    return text;
}

// The whole of summary.jsonl for these records.
inline QByteArray summaryJsonLines(const QList<ImageRecord> &records)
{
    QByteArray text;
    for (const ImageRecord &record : records)
        text += summaryJsonLine(record);
    return text;
}

// Each image's record from OUTPUT_TREE/NAME/, flagged at these settings, in
// list order.
inline QList<ImageRecord> readRecords(const QString &outputTree, const QStringList &names, const FlagSettings &settings)
{
    QList<ImageRecord> records;
    readRecordsInOrder(
        outputTree, names.size(), [&names](qsizetype i) { return names[i]; }, settings,
        [&records](const ImageRecord &record) { records.append(record); });
    return records;
}
