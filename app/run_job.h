#pragma once

#include "analysis/scope_set.h"

#include <QString>

// Runs one analysis and writes its result document. Returns the exit status:
// 0 when the document was written, 1 otherwise.
int runJob(const QString &inputPath, const QString &outputPath, const QString &outputDir,
           ScopeSet scopes, quint32 deadlineMs);

// The output path with ".json" appended unless it already ends so, in any letter case.
QString resultPathFor(const QString &outputPath);
