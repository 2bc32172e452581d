#pragma once

#include <QString>
#include <QStringList>

// The result document of each job, in its image's output directory.
inline constexpr char kJobDocumentFile[] = "result.json";

// batch.json: the settings a batch was started with (report/batch_settings.h
// reads and writes it).
inline const QString kBatchSettingsFile = QStringLiteral("batch.json");

// The files and folders that vantrel-batch itself keeps at the top of an
// output tree (report-pages holds the pages of a large batch's report,
// task-logs the job logs of the tasks of a job array).
QStringList batchFileNames();
