#include "report/html_report.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

#include "qc/quality_names.h"
#include "report/summary_columns.h"
#include "report/tally.h"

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

QJsonObject imageFiles(const ImageRecord &record)
{
    QJsonArray scopes;
    for (const auto &[row, file] : scopeImages(record))
        scopes.append(QJsonArray{row, file});
    QJsonObject image{{"s", scopes}};
    if (record.thumbnail)
        image.insert(QStringLiteral("t"), quality_format::kThumbnailFile);
    return image;
}

QJsonObject finishData(qsizetype notRun, qsizetype failed, const BatchSettings &settings)
{
    const bool hasCommand = settings.command && !settings.command->isEmpty();
    return {{"notRun", notRun},
            {"failed", failed},
            {"command", hasCommand ? QJsonValue(*settings.command) : QJsonValue()}};
}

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
        QJsonObject image = imageFiles(record);
        image.insert(QStringLiteral("v"), values);
        images.append(image);
    }
    const Tally tally = tallyRecords(records);
    const QJsonObject data{{"columns", columns},
                           {"images", images},
                           {"flags", QJsonArray::fromStringList(flagNames())},
                           {"thresholds", thresholdObject(settings.thresholds)},
                           {"defaults", thresholdObject(defaultThresholds())},
                           {"finish", finishData(tally.notRun, tally.failed, settings)}};
    return scriptSafeJson(QJsonDocument(data).toJson(QJsonDocument::Compact));
}

QByteArray filledTemplate(const QString &resource, const QList<QPair<QByteArray, QByteArray>> &fills)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    struct Found
    {
        qsizetype at;
        qsizetype length;
        const QByteArray *bytes;
    };
    std::vector<Found> found;
    for (const auto &[name, bytes] : fills) {
        const QByteArray slot = "{{" + name + "}}";
        const qsizetype at = text.indexOf(slot);
        if (at < 0)
            return {};
        found.push_back({at, slot.size(), &bytes});
    }
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.at < b.at; });
    QByteArray page;
    qsizetype done = 0;
    for (const Found &slot : found) {
        page += QByteArrayView(text).sliced(done, slot.at - done);
        page += *slot.bytes;
        done = slot.at + slot.length;
    }
    page += QByteArrayView(text).sliced(done);
    return page;
}

QByteArray htmlPage(const QList<ImageRecord> &records, const BatchSettings &settings, const PageParts &parts)
{
    // The base is put into the script as a string literal ahead of each link.
    const QByteArray base = parts.base.isEmpty()
        ? QByteArray()
        : scriptSafeJson(QJsonDocument(QJsonArray{parts.base}).toJson(QJsonDocument::Compact)).mid(1).chopped(1) + " + ";
    return filledTemplate(QStringLiteral(":/vantrel/report_page.html"), {{"TITLE", parts.title},
                                                                          {"STYLE", parts.style},
                                                                          {"TOP", parts.top},
                                                                          {"BASE", base},
                                                                          {"SCRIPT", parts.script},
                                                                          {"DATA", reportData(records, settings)}});
}

QByteArray htmlReport(const QList<ImageRecord> &records, const BatchSettings &settings)
{
    return htmlPage(records, settings, {});
}
