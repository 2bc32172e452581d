#include "report/summary_columns.h"

#include "analysis/result_names.h"

namespace {
// "Mean R" -> "mean_r"
QString columnName(const QString &row)
{
    return row.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
}

QList<SummaryColumn> makeColumns()
{
    using Source = SummaryColumn::Source;
    using namespace result_format::rows;
    const QStringList measurements = {kWidth,    kHeight,   kPixels,   kMeanR,   kMeanG,   kMeanB,     kClippedR,
                                      kClippedG, kClippedB, kShadowR,  kShadowG, kShadowB, kAlphaPixels};
    const QStringList counted = {kClippedR, kClippedG, kClippedB, kShadowR, kShadowG, kShadowB, kAlphaPixels};

    QList<SummaryColumn> columns = {
        {"path", Source::Path, {}}, {"status", Source::Status, {}}, {"reason", Source::Reason, {}}};
    for (const QString &row : measurements)
        columns.append({columnName(row), Source::Row, row});
    for (const QString &row : counted) {
        QString name = columnName(row);
        name.remove(QStringLiteral("_pixels"));
        columns.append({name + QStringLiteral("_pct"), Source::Share, row});
    }
    return columns;
}
} // namespace

const QList<SummaryColumn> &summaryColumns()
{
    static const QList<SummaryColumn> columns = makeColumns();
    return columns;
}

QJsonValue summaryValue(const ImageRecord &record, const SummaryColumn &column)
{
    switch (column.source) {
    case SummaryColumn::Source::Path:
        return record.path;
    case SummaryColumn::Source::Status:
        return record.status;
    case SummaryColumn::Source::Reason:
        return record.reason;
    case SummaryColumn::Source::Row: {
        const QJsonValue value = record.rows.value(column.row);
        return value.isUndefined() ? QJsonValue() : value;
    }
    case SummaryColumn::Source::Share: {
        const QJsonValue count = record.rows.value(column.row);
        const QJsonValue pixels = record.rows.value(QStringLiteral("Pixels"));
        if (!count.isDouble() || !pixels.isDouble() || pixels.toInteger() <= 0)
            return QJsonValue();
        // Multiplied first: exact for any count below 2^53 / 100, so the one
        // rounding is the division's and the share is the nearest double.
        return 100.0 * double(count.toInteger()) / double(pixels.toInteger());
    }
    }
    return QJsonValue();
}
