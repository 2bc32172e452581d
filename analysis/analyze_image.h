#pragma once

#include "analysis/analysis_outcome.h"
#include "analysis/scope_set.h"

#include <QDir>
#include <QString>

// Checks, decodes and measures one image, writes the chosen scope images into
// outputDir and returns the rows. Input problems and a passed deadline come
// back as status 0 with "Status" and "Reason" rows; status 1 means a scope
// image could not be written.
AnalysisOutcome analyzeImage(const QString &inputPath, const QDir &outputDir, const ScopeSet &scopes,
                             quint32 deadlineMs);
