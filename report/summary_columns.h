#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include "report/image_record.h"

// One column of summary.csv (and key of summary.jsonl): where its value comes
// from in an image's record.
struct SummaryColumn
{
    enum class Source { Path, Status, Reason, Row, Share };
    QString name;   // e.g. "mean_r", "clipped_r_pct"
    Source source = Source::Row;
    QString row;    // the document row it reads (Row) or counts from (Share)
};

// The columns in their documented order: path, status, reason; the
// measurement rows (width, height, pixels, mean_r .. mean_b, clipped_r ..
// clipped_b, shadow_r .. shadow_b, alpha_pixels); then the share of each
// count in percent (clipped_r_pct .. shadow_b_pct, alpha_pct).
const QList<SummaryColumn> &summaryColumns();

// The column's value for one image: a string, an integer, a number, or null
// when the image has no such value (a problem report or a failed job).
// A share is 100 x count / pixels as the nearest double.
QJsonValue summaryValue(const ImageRecord &record, const SummaryColumn &column);
