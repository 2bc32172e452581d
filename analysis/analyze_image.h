#pragma once

#include "analysis/analysis_outcome.h"
#include "analysis/scope_set.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <functional>

// Stores a scope image under its fixed file name in the output directory;
// true when the file now holds the bytes.
using ScopeImageStore = std::function<bool(const QString &fileName, const QByteArray &png)>;

// Checks, decodes and measures one image, stores the chosen scope images and
// returns the rows. Input problems and a passed deadline come back as status
// 0 with "Status" and "Reason" rows; status 1 means a scope image could not
// be stored. When onDecodeOverrun is given, it is called on another thread
// if opening and decoding the input is still going on at the deadline; it
// should report the deadline and end the process, since the decode cannot
// be stopped.
AnalysisOutcome analyzeImage(const QString &inputPath, const ScopeImageStore &storeScopeImage,
                             const ScopeSet &scopes, quint32 deadlineMs,
                             const std::function<void()> &onDecodeOverrun = {});

// The same, storing the scope images in outputDir.
AnalysisOutcome analyzeImage(const QString &inputPath, const QDir &outputDir, const ScopeSet &scopes,
                             quint32 deadlineMs);
