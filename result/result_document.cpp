/*
 * Builds the JSON result as an array of one-member rows, holding either the measurements of an
 * image or a status with its reason. statisticsRows and scopeRows each make a group of rows,
 * measuredData joins the groups and adds the convention, and the deadline and decoding reports go
 * through problemData. Both routes end in wrapRows, so a reader finds the rows at the same path
 * whatever the outcome. resultDocument then turns the wrapped object into bytes.
 */
#include "result/result_document.h"

#include "stats/rounding.h"

#include <QJsonDocument>

using namespace result_names;

namespace {
// Each row is an object of its own because QJsonObject sorts its keys: a single object for the
// whole table would lose the row order and merge equal names.
void appendRow(QJsonArray &rows, const QString &name, const QJsonValue &value)
{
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
    tool.insert(keys::kValue, rows);
    QJsonObject data;
    data.insert(keys::kTool, tool);
    return data;
}

// Carries only the file name; the image's bytes travel beside the rows, in ScopeRows::images.
QJsonObject imageArtifact(const QString &fileName)
{
    QJsonObject artifact;
    artifact.insert(keys::kType, keys::kImageType);
    artifact.insert(keys::kValue, fileName);
    return artifact;
}
} // namespace

// Both arguments must describe the same image: width and height come from one and the pixel count
// from the other, and they are not compared here.
QJsonArray statisticsRows(QSize displayedSize, const PixelStatistics &statistics)
{
    QJsonArray table;
    appendIntegerRow(table, rows::kWidth, qint64(displayedSize.width()));
    appendIntegerRow(table, rows::kHeight, qint64(displayedSize.height()));
    appendIntegerRow(table, rows::kPixels, qint64(statistics.pixels));
    appendRow(table, rows::kMeanR, roundedTo(statistics.meanR, 10.0));
    appendRow(table, rows::kMeanG, roundedTo(statistics.meanG, 10.0));
    appendRow(table, rows::kMeanB, roundedTo(statistics.meanB, 10.0));
    appendIntegerRow(table, rows::kAlphaPixels, qint64(statistics.alphaPixels));
    appendIntegerRow(table, rows::kClippedR, qint64(statistics.clippedR));
    appendIntegerRow(table, rows::kClippedG, qint64(statistics.clippedG));
    appendIntegerRow(table, rows::kClippedB, qint64(statistics.clippedB));
    appendIntegerRow(table, rows::kShadowR, qint64(statistics.shadowR));
    appendIntegerRow(table, rows::kShadowG, qint64(statistics.shadowG));
    appendIntegerRow(table, rows::kShadowB, qint64(statistics.shadowB));
    return table;
}

ScopeRows scopeRows(const QList<DrawnScope> &scopes)
{
    ScopeRows made;
    for (const DrawnScope &scope : scopes) {
        for (const ScopeRow &row : scope.leadingRows)
            appendRow(made.rows, row.name, row.value);
        const ScopeName &name = scopeName(scope.kind);
        // The same string goes to the image to store and to its row, so the document and the
        // stored image agree on the name.
        const QString fileName = name.fileName;
        made.images.append(ScopeImage{fileName, scope.png});
        appendRow(made.rows, name.rowName, imageArtifact(fileName));
    }
    return made;
}

QJsonObject measuredData(const QJsonArray &statistics, const QJsonArray &scopes)
{
    QJsonArray table = statistics;
    // Appended one by one, since appending the array itself would nest it as a single element.
    for (const QJsonValue &row : scopes)
        table.append(row);
    appendRow(table, rows::kConvention, conventionText());
    return wrapRows(table);
}

QJsonObject problemData(const QString &code, const QString &message)
{
    QJsonArray rows;
    // The local array does not hide the rows namespace, because a name before :: is looked up
    // among namespaces and types only.
    appendRow(rows, rows::kStatus, code);
    appendRow(rows, rows::kReason, message);
    return wrapRows(rows);
}

QJsonObject deadlineData(quint32 deadlineMs)
{
    return problemData(status::kQueryError,
                       QStringLiteral("the analysis exceeded the internal deadline (%1 ms) and was abandoned; "
                                      "no statistics are reported")
                           .arg(deadlineMs, 0, 10));
}

// suffix is read only for UnsupportedSuffix and statedPixels only for OverBudget; for the other
// problems their values do not matter.
QJsonObject inputProblemData(DecodeProblem problem, const QString &suffix, quint64 statedPixels)
{
    const auto malformed = [](const QString &message) {
        return problemData(status::kUnsupportedOrMalformed, message);
    };
    switch (problem) {
    case DecodeProblem::NotARegularFile:
        return problemData(status::kReadError, QStringLiteral("the input does not exist or is not a regular file"));
    case DecodeProblem::UnsupportedSuffix:
        return malformed(QStringLiteral("'%1' is not a supported image extension").arg(suffix));
    case DecodeProblem::NotAnImage:
        return malformed(QStringLiteral("the file cannot be decoded as an image"));
    case DecodeProblem::NoDimensions:
        return malformed(QStringLiteral("the image reports no usable dimensions"));
    case DecodeProblem::OverBudget:
        // The budget is a literal in the text and only the image's own count is filled in:
        // 120000000 gives "the image has 120000000 pixels".
        return problemData(status::kQueryError,
                           QStringLiteral("the image has %1 pixels, which exceeds the 100 million pixel budget")
                               .arg(statedPixels, 0, 10));
    // Named rather than covered by a default label, so that a compiler can warn about a new
    // enumerator without a case. Both leave the switch for the general message at the end.
    case DecodeProblem::DecodeFailed:
    case DecodeProblem::None:
        break;
    }
    return malformed(QStringLiteral("the file could not be decoded into an image"));
}

// The coefficients are spelled out in the text and do not follow bt709.h, so the two have to
// change together.
QString conventionText()
{
    return QStringLiteral(
        "8-bit decoded straight RGB; full range 0-255; BT.709 coefficients "
        "Y'=0.2126R'+0.7152G'+0.0722B', Cb=(B'-Y')/1.8556, Cr=(R'-Y')/1.5748. "
        "No subsampling: every decoded pixel contributes once and the source spatial "
        "distribution is preserved. First animation frame only; EXIF orientation applied "
        "by the decoder. Not an HDR, scene-linear, or fully color-managed measurement.");
}

QByteArray resultDocument(const QJsonObject &data)
{
    QJsonObject envelope;
    // The order of insertion does not show in the output, as QJsonObject keeps its keys sorted.
    envelope.insert(keys::kSchema, 1);
    envelope.insert(keys::kData, data);
    return QJsonDocument(envelope).toJson(QJsonDocument::Indented);
}
