#pragma once

#include "common/thread_budget.h"
#include "scopes/scope_set.h"

#include <QString>

// What a run writes: the result document and the scope images (vantrel),
// and with them, for a measured image, qc.json and thumbnail.jpg
// (vantrel-qc).
enum class JobOutputs { Result, ResultAndQuality };

// Runs one analysis and writes its result document. Returns the exit status:
// 0 when the document was written, 1 otherwise. With the quality files, a
// result document that would itself be qc.json in the output directory is
// refused before anything is written. The deadline starts as the analysis
// does; the stages work side by side as the budget allows.
int runJob(const QString &inputPath, const QString &outputPath, const QString &outputDir, ScopeSet scopes,
           quint32 deadlineMs, JobOutputs outputs = JobOutputs::Result,
           const ThreadBudget &threads = currentThreadBudget());

// The output path with ".json" appended unless it already ends so, in any letter case.
QString resultPathFor(const QString &outputPath);
