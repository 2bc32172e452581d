#include "app/run_job.h"

#include "analysis/analyze_image.h"
#include "app/atomic_write.h"
#include "app/output_confinement.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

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

    const QDir dir(outputDir);
    if (!dir.exists())
        return 1;

    const QString resultPath = resultPathFor(outputPath);
    if (!isOutputPathConfined(resultPath, outputDir))
        return 1;

    const AnalysisOutcome outcome = analyzeImage(inputPath, dir, scopes, deadlineMs);
    if (outcome.status != 0)
        return outcome.status;

    return writeFileAtomically(resultPath, resultDocument(outcome.data)) ? 0 : 1;
}
