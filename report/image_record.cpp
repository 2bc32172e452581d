#include "report/image_record.h"

#include "common/result_names.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {
ImageRecord unmeasuredRecord(const QString &path, ImageRecord::State state, const QString &status,
                             const QString &reason)
{
    ImageRecord record;
    record.state = state;
    record.path = path;
    record.status = status;
    record.reason = reason;
    return record;
}

ImageRecord failedRecord(const QString &path, const QString &reason)
{
    return unmeasuredRecord(path, ImageRecord::State::Failed, recordFailed, reason);
}
} // namespace

ImageRecord recordWithoutDocument(const QString &path)
{
    return failedRecord(path, QStringLiteral("no result document"));
}

ImageRecord recordWithUnreadableDocument(const QString &path)
{
    return failedRecord(path, QStringLiteral("the result document cannot be read"));
}

ImageRecord notRunRecord(const QString &path)
{
    return unmeasuredRecord(path, ImageRecord::State::NotRun, recordNotRun, QStringLiteral("not measured yet"));
}

ImageRecord recordFromDocument(const QString &path, const QByteArray &document)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError)
        return failedRecord(path, QStringLiteral("the result document is not JSON: ") + error.errorString());
    using namespace result_names::keys;
    const QJsonValue rowsValue = parsed.object().value(kData).toObject().value(kTool).toObject().value(kValue);
    if (!rowsValue.isArray() || rowsValue.toArray().isEmpty())
        return failedRecord(path, QStringLiteral("the result document has no rows"));

    ImageRecord record;
    record.path = path;
    for (const QJsonValue &row : rowsValue.toArray()) {
        const QJsonObject member = row.toObject();
        if (member.size() != 1)
            return failedRecord(path, QStringLiteral("the result document has a row that is not one name and value"));
        record.rows.insert(member.begin().key(), member.begin().value());
        record.rowOrder.append(member.begin().key());
    }
    const QJsonValue status = record.rows.value(result_names::rows::kStatus);
    if (status.isUndefined()) {
        record.state = ImageRecord::State::Measured;
        record.status = recordOk;
    } else {
        record.state = ImageRecord::State::Problem;
        record.status = status.toString();
        record.reason = record.rows.value(result_names::rows::kReason).toString();
        record.rows = {};
        record.rowOrder.clear();
    }
    return record;
}

QList<QPair<QString, QString>> scopeImages(const ImageRecord &record)
{
    QList<QPair<QString, QString>> images;
    for (const QString &name : record.rowOrder) {
        const QJsonObject value = record.rows.value(name).toObject();
        if (value.value(result_names::keys::kType).toString() == result_names::keys::kImageType)
            images.append({name, value.value(result_names::keys::kValue).toString()});
    }
    return images;
}
