/*
 * Builds the list of the batch's own names, two of them folders, anew on each call.
 */
#include "batch/batch_files.h"

QStringList batchFileNames()
{
    return {QStringLiteral("images.list"), QStringLiteral("outputs.list"), QStringLiteral("joblog.tsv"),
            QStringLiteral("summary.csv"), QStringLiteral("summary.jsonl"), QStringLiteral("report.html"),
            kBatchSettingsFile, QStringLiteral("report-pages"), QStringLiteral("task-logs")};
}
