#include "app/run_job.h"

#include "analysis/analyze_image.h"
#include "analysis/result_rows.h"
#include "app/atomic_write.h"
#include "app/directory_handle.h"
#include "app/output_confinement.h"
#include "app/result_location.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace {

QByteArray resultDocument(const QJsonObject &data)
{
    QJsonObject envelope;
    envelope.insert(QStringLiteral("result_schema"), 1);
    envelope.insert(QStringLiteral("data"), data);
    return QJsonDocument(envelope).toJson(QJsonDocument::Indented);
}

} // namespace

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

    const ScopeImageStore storeScopeImage = [&dir](const QString &fileName, const QByteArray &png) {
        return writeFileAt(dir.fd, fileName.toUtf8(), png);
    };
    // A decode still running at the deadline is not waited for: the deadline
    // report is written as the checkpoint after the decode would write it,
    // and the process ends.
    const QByteArray overrunDocument = resultDocument(deadlineOutcome(deadlineMs).data);
    const auto reportOverrun = [&result, &overrunDocument] {
        ::_exit(writeFileAt(result.parent.fd, result.fileName, overrunDocument) ? 0 : 1);
    };

    const AnalysisOutcome outcome = analyzeImage(inputPath, storeScopeImage, scopes, deadlineMs, reportOverrun);
    if (outcome.status != 0)
        return outcome.status;

    return writeFileAt(result.parent.fd, result.fileName, resultDocument(outcome.data)) ? 0 : 1;
}
