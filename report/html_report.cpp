/*
 * Builds the HTML report by filling a template held as a Qt resource with JSON made from the image
 * records. htmlReport calls htmlPage with no extra parts; htmlPage gathers the bytes for the
 * slots, among them reportData's JSON and the scope table, and filledTemplate puts them in. JSON
 * bound for the script passes through scriptSafeJson after it has been serialised. The template's
 * shared parts are expanded first and its slots are located next, so inserted data is not searched
 * for either. A template, part or slot that cannot be found gives an empty result, not a partial
 * page.
 */
#include "report/html_report.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

#include "common/quality_names.h"
#include "common/scope_names.h"
#include "report/deep_figures.h"
#include "report/summary_columns.h"
#include "report/tally.h"

// These characters only occur inside JSON strings, where \uXXXX means the
// same; written so, no text can close the script element, open a comment
// in it or end a line for an older script parser. One pass: a page's data
// is most of its bytes.
QByteArray scriptSafeJson(QByteArray json)
{
    QByteArray safe;
    // The extra sixteenth is room for escapes; text that needs more simply makes the array grow.
    safe.reserve(json.size() + json.size() / 16);
    const char *const end = json.constData() + json.size();
    // Start of the bytes not yet copied. Runs without special characters are appended in one
    // piece, at the next escape or at the end.
    const char *done = json.constData();
    for (const char *at = done; at < end; ++at) {
        const char *escape = nullptr;
        qsizetype length = 1;
        // U+2028 and U+2029 are the UTF-8 bytes E2 80 A8 and E2 80 A9. The length test comes
        // before the look ahead, so a cut-off sequence at the end is not read past, and other
        // characters starting with E2 stay as they are.
        if (*at == '<')
            escape = "\\u003c";
        else if (*at == '>')
            escape = "\\u003e";
        else if (*at == '&')
            escape = "\\u0026";
        else if (*at == '\xe2' && end - at >= 3 && at[1] == '\x80' && (at[2] == '\xa8' || at[2] == '\xa9'))
            escape = at[2] == '\xa8' ? "\\u2028" : "\\u2029", length = 3;
        if (!escape)
            continue;
        safe.append(done, at - done).append(escape);
        // The loop's own increment takes the last byte of the sequence, so a three-byte character
        // skips two here and an ASCII one none.
        at += length - 1;
        done = at + 1;
    }
    return safe.append(done, end - done);
}

QByteArray pageScopeTable()
{
    QJsonArray scopes;
    for (const ScopeName &scope : kScopeNames)
        scopes.append(QJsonObject{
            {"row", scope.rowName}, {"kind", scope.word}, {"width", scope.width}, {"height", scope.height}});
    return scriptSafeJson(QJsonDocument(scopes).toJson(QJsonDocument::Compact));
}

QJsonObject imageFiles(const ImageRecord &record)
{
    QJsonArray scopes;
    for (const auto &[row, file] : scopeImages(record))
        scopes.append(QJsonArray{row, file});
    QJsonObject image{{"s", scopes}};
    if (record.thumbnail)
        image.insert(QStringLiteral("t"), quality_names::kThumbnailFile);
    return image;
}

QJsonObject flagSettingsData(const FlagSettings &rules)
{
    // A default-constructed FlagSettings is the source of the defaults, so the page cannot
    // disagree with the rules about them.
    const FlagSettings standard;
    return {{"flags", QJsonArray::fromStringList(flagNames())},
            {"thresholds", thresholdObject(rules.thresholds)},
            {"defaults", thresholdObject(standard.thresholds)},
            {"range", levelRangeName(rules.range)},
            {"defaultRange", levelRangeName(standard.range)}};
}

QJsonObject finishData(qsizetype notRun, qsizetype failed, const BatchSettings &settings)
{
    // A command that is absent and one that is empty both become JSON null, so the script has one
    // case to test.
    const bool hasCommand = settings.command && !settings.command->isEmpty();
    return {{"notRun", notRun},
            {"failed", failed},
            {"command", hasCommand ? QJsonValue(*settings.command) : QJsonValue()}};
}

QByteArray reportData(const QList<ImageRecord> &records, const BatchSettings &settings)
{
    QJsonArray columns;
    // The names here and the values of each image below come from the same pageColumns() in the
    // same order; the script can match them by position only while that holds.
    for (const SummaryColumn &column : pageColumns())
        columns.append(column.name);
    const Tally tally = tallyRecords(records);
    QJsonObject data = flagSettingsData(settings.rules);
    data.insert(QStringLiteral("columns"), columns);
    data.insert(QStringLiteral("images"), QJsonArray());
    data.insert(QStringLiteral("finish"), finishData(tally.notRun, tally.failed, settings));
    // The images are written one by one into the empty array, as compact
    // JSON writes them in place: one large array of objects is slow to
    // build. No string can hold this text unescaped.
    QByteArray json = QJsonDocument(data).toJson(QJsonDocument::Compact);
    // The text is 11 bytes long and its last byte is the closing bracket, so its position plus 10
    // is the place between the brackets.
    const QByteArray emptyImages = "\"images\":[]";
    QByteArray images;
    for (const ImageRecord &record : records) {
        QJsonArray values;
        for (const SummaryColumn &column : pageColumns())
            values.append(summaryValue(record, column));
        QJsonObject image = imageFiles(record);
        image.insert(QStringLiteral("v"), values);
        // Undefined means there are no figures and leaves "d" out altogether; a JSON null would
        // have been written.
        if (const QJsonValue deep = deepFigures(record.quality); !deep.isUndefined())
            image.insert(QStringLiteral("d"), deep);
        if (!images.isEmpty())
            images += ',';
        images += QJsonDocument(image).toJson(QJsonDocument::Compact);
    }
    json.insert(json.indexOf(emptyImages) + emptyImages.size() - 1, images);
    // Escaping comes last and covers the whole text, the images included.
    return scriptSafeJson(json);
}

namespace {
QByteArray resourceBytes(const QString &name)
{
    // A resource that cannot be opened and an empty one look the same to the callers, which treat
    // both as a failure.
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A template with each line {{PART:name}} replaced by the part of that name
// (page_parts/), which both pages share; empty when one cannot be read.
QByteArray pageTemplate(const QString &resource)
{
    QByteArray text = resourceBytes(resource);
    const QByteArray start = "{{PART:";
    for (qsizetype at = text.indexOf(start); at >= 0; at = text.indexOf(start, at)) {
        const qsizetype end = text.indexOf("}}", at);
        if (end < 0)
            return {};
        const QString name = QString::fromUtf8(text.mid(at + start.size(), end - at - start.size()));
        const QByteArray part = resourceBytes(QStringLiteral(":/vantrel/page_parts/") + name);
        if (part.isEmpty())
            return {};
        text.replace(at, end + 2 - at, part);
        // The search resumes after the inserted part, so a marker inside a part is left as text,
        // and a part that names itself cannot cause an endless loop.
        at += part.size();
    }
    return text;
}
} // namespace

QByteArray filledTemplate(const QString &resource, const QList<QPair<QByteArray, QByteArray>> &fills)
{
    const QByteArray text = pageTemplate(resource);
    if (text.isEmpty())
        return {};
    // Where a slot stands in the template, and its bytes, which are borrowed from fills and not
    // copied.
    struct Found
    {
        qsizetype at;
        qsizetype length;
        const QByteArray *bytes;
    };
    std::vector<Found> found;
    for (const auto &[name, bytes] : fills) {
        const QByteArray slot = "{{" + name + "}}";
        // Only the first occurrence of a slot is found and filled.
        const qsizetype at = text.indexOf(slot);
        if (at < 0)
            return {};
        found.push_back({at, slot.size(), &bytes});
    }
    // The fills may be given in any order, but the copy below moves forward through the template
    // and needs ascending positions; otherwise the length of a slice would be negative.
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
    // A base of ../ is serialised as a one-element array and loses its brackets, which leaves a
    // quoted string literal followed by a plus sign, ready to stand before the link. An empty base
    // leaves the slot empty.
    return filledTemplate(QStringLiteral(":/vantrel/report_page.html"), {{"TITLE", parts.title},
                                                                          {"STYLE", parts.style},
                                                                          {"TOP", parts.top},
                                                                          {"BASE", base},
                                                                          {"SCOPES", pageScopeTable()},
                                                                          {"SCRIPT", parts.script},
                                                                          {"DATA", reportData(records, settings)}});
}

QByteArray htmlReport(const QList<ImageRecord> &records, const BatchSettings &settings)
{
    // The default parts are empty, yet their slots must still exist in the template, since a
    // missing one empties the page.
    return htmlPage(records, settings, {});
}
