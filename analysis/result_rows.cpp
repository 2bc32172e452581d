/*
 * Builds the rows of a result and wraps them as the data of an outcome. deadlineOutcome only words
 * its message and passes it to errorOutcome, which makes the rows with appendRow and nests them
 * with wrapRows.
 */
#include "analysis/result_rows.h"

void appendRow(QJsonArray &rows, const QString &name, const QJsonValue &value)
{
    // A fresh object for each call makes every array element a single name and value, in the order
    // appended.
    QJsonObject row;
    row.insert(name, value);
    rows.append(row);
}

void appendIntegerRow(QJsonArray &rows, const QString &name, qint64 value)
{
    appendRow(rows, name, QJsonValue(value));
}

QJsonObject wrapRows(const QJsonArray &rows)
{
    QJsonObject tool;
    tool.insert(QStringLiteral("value"), rows);
    QJsonObject data;
    data.insert(QStringLiteral("Vantrel"), tool);
    return data;
}

QJsonObject imageArtifact(const QString &fileName)
{
    QJsonObject artifact;
    artifact.insert(QStringLiteral("type"), QStringLiteral("image"));
    artifact.insert(QStringLiteral("value"), fileName);
    return artifact;
}

AnalysisOutcome errorOutcome(const QString &code, const QString &message)
{
    QJsonArray rows;
    appendRow(rows, QStringLiteral("Status"), code);
    appendRow(rows, QStringLiteral("Reason"), message);
    AnalysisOutcome outcome;
    outcome.data = wrapRows(rows);
    // The status is 0 whatever the code, so only the rows tell one failure from another.
    outcome.status = 0;
    return outcome;
}

AnalysisOutcome deadlineOutcome(quint32 deadlineMs)
{
    return errorOutcome(
        QStringLiteral("QueryError"),
        QStringLiteral("the analysis exceeded the internal deadline (%1 ms) and was abandoned; "
                       "no statistics are reported")
            .arg(deadlineMs, 0, 10));
}

QString conventionText()
{
    // The divisors are 2 x (1 - 0.0722) = 1.8556 and 2 x (1 - 0.2126) = 1.5748, which keep Cb and
    // Cr within -0.5 to 0.5 of full scale.
    return QStringLiteral(
        "8-bit decoded straight RGB; full range 0-255; BT.709 coefficients "
        "Y'=0.2126R'+0.7152G'+0.0722B', Cb=(B'-Y')/1.8556, Cr=(R'-Y')/1.5748. "
        "No subsampling: every decoded pixel contributes once and the source spatial "
        "distribution is preserved. First animation frame only; EXIF orientation applied "
        "by the decoder. Not an HDR, scene-linear, or fully color-managed measurement.");
}
