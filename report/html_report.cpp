#include "report/html_report.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "report/summary_columns.h"

QByteArray reportData(const QList<ImageRecord> &records)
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
        images.append(QJsonObject{{"v", values}, {"s", scopes}});
    }
    QByteArray json = QJsonDocument(QJsonObject{{"columns", columns}, {"images", images}}).toJson(QJsonDocument::Compact);
    return json.replace('<', "\\u003c");
}

QByteArray htmlReport(const QList<ImageRecord> &records)
{
    QFile page(QStringLiteral(":/vantrel/report_page.html"));
    if (!page.open(QIODevice::ReadOnly))
        return {};
    QByteArray html = page.readAll();
    return html.replace("{{DATA}}", reportData(records));
}
