/*
 * Turns what is known of one image's result document into an ImageRecord. recordFromDocument goes
 * by the state readResultRows finds: a broken document gives a failed record with the reader's
 * reason, a measured one hands over its rows, and the remaining state gives a problem record with
 * status and reason only. The makers for images without usable bytes all end in unmeasuredRecord.
 */
#include "report/image_record.h"

#include "batch/result_state.h"
#include "common/result_names.h"


namespace {
// Fields not set here keep their defaults, so such a record has no rows and scopeImages finds
// nothing in it.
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

ImageRecord interruptedRecord(const QString &path)
{
    return unmeasuredRecord(path, ImageRecord::State::Interrupted, recordInterrupted,
                            QStringLiteral("the batch was stopped while its job ran; it runs again when the batch "
                                           "is finished"));
}

ImageRecord notRunRecord(const QString &path)
{
    return unmeasuredRecord(path, ImageRecord::State::NotRun, recordNotRun, QStringLiteral("not measured yet"));
}

ImageRecord recordFromDocument(const QString &path, const QByteArray &document)
{
    ResultRows read = readResultRows(document);
    if (read.state == ResultState::Broken)
        return failedRecord(path, read.brokenReason);

    ImageRecord record;
    record.path = path;
    if (read.state == ResultState::Measured) {
        record.state = ImageRecord::State::Measured;
        record.status = recordOk;
        // Rows and order are handed over together, since scopeImages looks up each name of the
        // order among the rows.
        record.rows = std::move(read.rows);
        record.rowOrder = std::move(read.order);
        return record;
    }
    record.state = ImageRecord::State::Problem;
    // A Status or Reason that is absent or no string becomes empty text; the state is Problem all
    // the same.
    record.status = read.rows.value(result_names::rows::kStatus).toString();
    record.reason = read.rows.value(result_names::rows::kReason).toString();
    return record;
}

QList<QPair<QString, QString>> scopeImages(const ImageRecord &record)
{
    QList<QPair<QString, QString>> images;
    for (const QString &name : record.rowOrder) {
        // A row that is missing or no object becomes an empty object, whose type reads as empty
        // text.
        const QJsonObject value = record.rows.value(name).toObject();
        if (value.value(result_names::keys::kType).toString() == result_names::keys::kImageType)
            images.append({name, value.value(result_names::keys::kValue).toString()});
    }
    return images;
}
