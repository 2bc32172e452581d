/*
 * Streams the records of a batch into the two summary files, the report pages and the tally in a
 * single pass. Both writers are committed after the last record, and the pages are finished last
 * because they need the complete tally. A file that fails adds a line to the failures, and the
 * others are still tried.
 */
#include "report/summary_files.h"

#include <QDir>

#include <utility>

#include "batch/output_names.h"
#include "common/atomic_write.h"
#include "report/record_reading.h"
#include "report/report_pages.h"
#include "report/summary_text.h"

namespace {
bool raisesAny(const ImageRecord &record, const std::array<bool, kFlagCount> &flags)
{
    for (const Flag flag : record.flags) {
        if (flags[std::size_t(flag)])
            return true;
    }
    return false;
}
} // namespace

SummaryOutcome writeSummaryFiles(const QString &outputTree, const NulList &images, const BatchSettings &settings,
                                 const std::array<bool, kFlagCount> &failOn)
{
    const QDir tree(outputTree);
    const QString csvPath = tree.filePath(QStringLiteral("summary.csv"));
    const QString jsonPath = tree.filePath(QStringLiteral("summary.jsonl"));
    AtomicStreamWriter csv(csvPath);
    AtomicStreamWriter json(jsonPath);
    ReportPages pages(outputTree, settings);
    SummaryOutcome outcome;
    csv.append(summaryCsvHeader());
    // The callback changes the writers and the outcome without a lock, so two calls of it must not
    // overlap.
    readRecordsInOrder(
        outputTree, images.size(), [&images](qsizetype i) { return outputName(images.at(i)); }, settings.rules,
        [&](const ImageRecord &record) {
            csv.append(summaryCsvLine(record));
            json.append(summaryJsonLine(record));
            countRecord(&outcome.tally, record);
            pages.add(record);
            // Once a flag is found, || skips the search for the remaining records.
            outcome.flagRaised = outcome.flagRaised || raisesAny(record, failOn);
        });
    for (const auto &[path, writer] : {std::pair{csvPath, &csv}, std::pair{jsonPath, &json}}) {
        const QString why = writer->commit();
        if (!why.isEmpty())
            outcome.failures.append(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + why);
    }
    // The pages' reason names the file it is about.
    if (const QString why = pages.finish(outcome.tally); !why.isEmpty())
        outcome.failures.append(why);
    return outcome;
}
