#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>

#include "report/flag_rules.h"
#include "report/image_record.h"

// What a batch came to, counted over its records, for the lines
// `vantrel-report summary` prints and the report page's banner.
struct Tally
{
    qsizetype images = 0;
    qsizetype measured = 0;
    qsizetype flagged = 0;  // measured images with at least one flag
    qsizetype problems = 0; // problem reports and failed jobs
    qsizetype failed = 0;   // of the problems, the failed jobs
    qsizetype notRun = 0;      // images without a finished job: never run, or interrupted
    qsizetype interrupted = 0; // of those not run, the jobs the batch ended when it was stopped
    std::array<qsizetype, kFlagCount> flagCounts{}; // measured images per flag (problem, not-run stay 0)
};

// Counts one more record, its flags raised.
void countRecord(Tally *tally, const ImageRecord &record);

// The tally of records whose flags have been raised.
Tally tallyRecords(const QList<ImageRecord> &records);

// The tally as text for standard output, each line ending in '\n':
//   70 images: 62 measured, 9 flagged (3 underexposed, 5 highlights-clipped), 6 problems, 2 not run (1 interrupted)
// with the flag counts in vocabulary order, only those above 0, the
// interrupted jobs only when there are any, and when images were not run or
// failed, a second line
//   2 images not run (1 interrupted) and 1 failed; finish the batch with: COMMAND
// (without a command, or an empty one, how to finish it with vantrel-batch --update). The
// command comes from batch.json, so its control characters are escaped as
// terminalText does; no name from the tree is ever part of the text.
QString tallyText(const Tally &tally, const std::optional<QString> &command);
