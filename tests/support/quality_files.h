#pragma once

// The quality files of an analysis, for the tests that read them back.

#include "analysis/analyze_image.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

// The analysis, with the quality files asked for, of the image saved as a
// PNG (lossless for 8-bit straight colour); a default result when it cannot
// be saved.
inline AnalysisResult analyzedAsPng(const QImage &image, const ScopeSet &scopes = ScopeSet())
{
    QTemporaryDir temp;
    const QString path = temp.filePath("image.png");
    if (!temp.isValid() || !image.save(path, "PNG"))
        return AnalysisResult();
    AnalysisOptions options;
    options.withQuality = true;
    return analyzeImage(path, scopes, Deadline(20000), options);
}

// The bytes of the named quality file; empty when there is none.
inline QByteArray qualityFileBytes(const AnalysisResult &result, const QString &name)
{
    for (const QualityFile &file : result.qualityFiles)
        if (file.fileName == name)
            return file.bytes;
    return QByteArray();
}
