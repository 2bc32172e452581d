#include "report/html_report.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "qc/quality_names.h"
#include "report/summary_columns.h"
#include "report/tally.h"

namespace {
// These characters only occur inside JSON strings, where \uXXXX means the
// same; written so, no text can close the script element, open a comment
// in it or end a line for an older script parser.
QByteArray scriptSafeJson(QByteArray json)
{
    return json.replace('<', "\\u003c")
        .replace('>', "\\u003e")
        .replace('&', "\\u0026")
        .replace("\xe2\x80\xa8", "\\u2028")
        .replace("\xe2\x80\xa9", "\\u2029");
}
} // namespace

QByteArray reportData(const QList<ImageRecord> &records, const BatchSettings &settings)
{
    QJsonArray columns;
    for (const SummaryColumn &column : summaryColumns())
        columns.append(column.name);
    QJsonArray images;
    for (const ImageRecord &record : records) {
        QJsonArray values;
        for (const SummaryColumn &column : summaryColumns())
            values.append(summaryValue(record, column));
        QJsonArray scopes;
        for (const auto &[row, file] : scopeImages(record))
            scopes.append(QJsonArray{row, file});
        QJsonObject image{{"v", values}, {"s", scopes}};
        if (record.thumbnail)
            image.insert(QStringLiteral("t"), quality_format::kThumbnailFile);
        images.append(image);
    }
    const Tally tally = tallyRecords(records);
    const bool hasCommand = settings.command && !settings.command->isEmpty();
    const QJsonObject finish{{"notRun", tally.notRun},
                             {"failed", tally.failed},
                             {"command", hasCommand ? QJsonValue(*settings.command) : QJsonValue()}};
    const QJsonObject data{{"columns", columns},
                           {"images", images},
                           {"flags", QJsonArray::fromStringList(flagNames())},
                           {"thresholds", thresholdObject(settings.thresholds)},
                           {"defaults", thresholdObject(defaultThresholds())},
                           {"finish", finish}};
    return scriptSafeJson(QJsonDocument(data).toJson(QJsonDocument::Compact));
}

QByteArray htmlReport(const QList<ImageRecord> &records, const BatchSettings &settings)
{
    QFile page(QStringLiteral(":/vantrel/report_page.html"));
    if (!page.open(QIODevice::ReadOnly))
        return {};
    QByteArray html = page.readAll();
    const qsizetype slot = html.indexOf("{{DATA}}");
    if (slot < 0)
        return {};
    return html.replace(slot, qsizetype(sizeof("{{DATA}}") - 1), reportData(records, settings));
}
