#include "app/run_job.h"

#include "analysis/analyze_image.h"
#include "analysis/result_format.h"
#include "files/atomic_write.h"
#include "files/directory_handle.h"
#include "app/output_confinement.h"
#include "app/result_location.h"

#include <unistd.h>

QString resultPathFor(const QString &outputPath)
{
    const QString suffix = QStringLiteral(".json");
    return outputPath.endsWith(suffix, Qt::CaseInsensitive) ? outputPath : outputPath + suffix;
}

int runJob(const QString &inputPath, const QString &outputPath, const QString &outputDir,
           ScopeSet scopes, quint32 deadlineMs)
{
    if (scopes.isEmpty())
        scopes = allScopes();

    // Opened once: every file of the run is written relative to this
    // descriptor, never through the path again.
    const DirectoryHandle dir = openDirectory(outputDir);
    if (!dir.isOpen())
        return 1;

    const QString resultPath = resultPathFor(outputPath);
    if (!isOutputPathConfined(resultPath, outputDir))
        return 1;
    const ResultLocation result = reachResultLocation(dir, resultPath);
    if (!result.isValid())
        return 1;

    // One run at a time per output directory, so that a document and the
    // scope images beside it always come from the same run. The lock goes
    // with the process. flock() needs a descriptor opened for reading: a
    // directory the user may write into but not list is written unlocked.
    if (dir.lockable && !lockDirectory(dir))
        return 1;

    // A decode still running at the deadline is not waited for: the deadline
    // report is written as the checkpoint after the decode would write it,
    // and the process ends.
    const QByteArray overrunDocument = resultDocument(deadlineData(deadlineMs));
    const auto reportOverrun = [&result, &overrunDocument] {
        ::_exit(writeFileAt(result.parent.fd, result.fileName, overrunDocument) ? 0 : 1);
    };

    const AnalysisResult analysis = analyzeImage(inputPath, scopes, deadlineMs, reportOverrun);
    // In order; a scope image that cannot be stored ends the run without
    // the later ones and without a document.
    for (const ScopeImage &image : analysis.scopeImages)
        if (!writeFileAt(dir.fd, image.fileName.toUtf8(), image.png))
            return 1;
    return writeFileAt(result.parent.fd, result.fileName, resultDocument(analysis.data)) ? 0 : 1;
}
