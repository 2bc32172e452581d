/*
 * Builds the rows of the result document for a measured image. statisticsRows and scopeRows each
 * make a part of the table, and measuredData joins the two and wraps them as the document's data.
 */
#include "result/measurement_rows.h"

#include "common/result_names.h"
#include "result/result_document.h"
#include "stats/rounding.h"

using namespace result_names;

QJsonArray statisticsRows(QSize displayedSize, const PixelStatistics &statistics)
{
    QJsonArray table;
    appendIntegerRow(table, rows::kWidth, qint64(displayedSize.width()));
    appendIntegerRow(table, rows::kHeight, qint64(displayedSize.height()));
    appendIntegerRow(table, rows::kPixels, qint64(statistics.pixels));
    // Only the means are rounded; the counts go in as whole numbers.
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
        // A scope's leading rows come directly before its own image row.
        for (const ScopeRow &row : scope.leadingRows)
            appendRow(made.rows, row.name, row.value);
        const ScopeName &name = scopeName(scope.kind);
        const QString fileName = name.fileName;
        // The stored image and the row that points to it take the same file name, so the two
        // cannot drift apart.
        made.images.append(ScopeImage{fileName, scope.png});
        appendRow(made.rows, name.rowName, imageArtifact(fileName));
    }
    return made;
}

QJsonObject measuredData(const QJsonArray &statistics, const QJsonArray &scopes)
{
    // Works on a copy, so the caller's statistics stay unchanged.
    QJsonArray table = statistics;
    for (const QJsonValue &row : scopes)
        table.append(row);
    // The convention row closes the table, after all scopes.
    appendRow(table, rows::kConvention, conventionText());
    return wrapRows(table);
}
