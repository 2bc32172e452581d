#include "app/run_job.h"

#include "analysis/analyze_image.h"
#include "result/result_document.h"
#include "app/deadline_alarm.h"
#include "app/output_confinement.h"
#include "app/result_location.h"
#include "common/atomic_write.h"
#include "common/directory_handle.h"
#include "common/quality_names.h"

QString resultPathFor(const QString &outputPath)
{
    const QString suffix = QStringLiteral(".json");
    return outputPath.endsWith(suffix, Qt::CaseInsensitive) ? outputPath : outputPath + suffix;
}

namespace {

// The document would replace qc.json, or be replaced by it. Letter case is
// ignored: the output directory may be on a file system that ignores it.
bool resultTakesQualityName(const DirectoryHandle &dir, const ResultLocation &result)
{
    return QString::fromUtf8(result.fileName).compare(quality_names::kQualityFile, Qt::CaseInsensitive) == 0 &&
           isSameDirectory(dir.fd, result.parent.fd);
}

} // namespace

int runJob(const QString &inputPath, const QString &outputPath, const QString &outputDir, ScopeSet scopes,
           quint32 deadlineMs, JobOutputs outputs, const ThreadBudget &threads)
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
    const bool withQuality = outputs == JobOutputs::ResultAndQuality;
    if (withQuality && resultTakesQualityName(dir, result))
        return 1;

    // One run at a time per output directory, so that a document and the
    // scope images beside it always come from the same run. The lock goes
    // with the process. flock() needs a descriptor opened for reading: a
    // directory the user may write into but not list is written unlocked.
    if (dir.lockable && !lockDirectory(dir))
        return 1;

    // Whatever the analysis is doing at the deadline, decoding, counting or
    // drawing, it is not waited for: the deadline report is written as the
    // analysis itself would report a passed deadline, and the process ends.
    const QByteArray overrunDocument = resultDocument(deadlineData(deadlineMs));
    AnalysisOptions options;
    options.withQuality = withQuality;
    options.tool = withQuality ? ImageTool::VantrelQc : ImageTool::Vantrel;
    options.threads = threads;
    AnalysisResult analysis;
    {
        const Deadline deadline(deadlineMs);
        const DeadlineAlarm alarm(deadline, prepareWrite(result.parent.fd, result.fileName, overrunDocument));
        analysis = analyzeImage(inputPath, scopes, deadline, options);
    }
    // In order; a file that cannot be stored ends the run without the later
    // ones and without a document.
    for (const ScopeImage &image : analysis.scopeImages)
        if (!writeFileAt(dir.fd, image.fileName.toUtf8(), image.png))
            return 1;
    for (const QualityFile &file : analysis.qualityFiles)
        if (file.bytes.isEmpty() || !writeFileAt(dir.fd, file.fileName.toUtf8(), file.bytes))
            return 1;
    return writeFileAt(result.parent.fd, result.fileName, resultDocument(analysis.data)) ? 0 : 1;
}
