#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include "report/flag_rules.h"
#include "report/image_record.h"

// One column of summary.csv (and key of summary.jsonl): where its value comes
// from in an image's record.
struct SummaryColumn
{
    enum class Source {
        Path, Status, Reason,
        Row,          // a row of the result document, as it is
        Share,        // 100 x a row's count / the Pixels row
        Type,         // source.json's type
        Flags,        // the flags raised, ';'-joined
        Quality,      // a number of qc.json that describes the picture
        QualityShare, // 100 x a count of qc.json / its visible pixels
        SourceText,   // a string of qc.json's source
        SourceBits,   // a number of bits in qc.json's source
        SourceTruth,  // true or false in qc.json's source
    };
    QString name;   // e.g. "mean_r", "clipped_r_pct"
    Source source = Source::Row;
    QString row;    // the document row it reads (Row) or counts from (Share)
    QStringList member = {}; // the path to its member in qc.json (Quality, QualityShare, Source*)
    bool inSummary = true;   // in summary.csv and summary.jsonl, not only in the pages' data

    // A share in percent, written with exactly four decimals.
    bool isShare() const { return source == Source::Share || source == Source::QualityShare; }
};

// The columns in their documented order: path, status, reason; the
// measurement rows (width, height, pixels, mean_r .. mean_b, clipped_r ..
// clipped_b, shadow_r .. shadow_b, alpha_pixels); the share of each count in
// percent (clipped_r_pct .. shadow_b_pct, alpha_pct); then type, flags and
// the quality figures: luma_mean, luma_p01, luma_p99, below_16_pct,
// above_235_pct, all_255_pct, all_0_pct, chroma_mean; then the source's:
// bits, channels, icc_profile, effective_bits.
const QList<SummaryColumn> &summaryColumns();

// The columns of the pages' data: summaryColumns(), then those only the
// pages carry, for what they show and the flags they raise: format and
// icc_srgb.
const QList<SummaryColumn> &pageColumns();

// The column's value for one image: a string, an integer, a number, a
// boolean, or null when the image has no such value (a problem report, a
// failed or not-run job, no qc.json). A Row is the document's value of any
// JSON type; a Quality value only a finite number of qc.json (anything else
// there is null). A share is 100 x count / pixels as the nearest double,
// unrounded, and null unless the count is a whole number >= 0 and pixels a
// whole number > 0; a QualityShare's pixels are qc.json's visible_pixels
// where it has that member (schema 2: the counts are weighted by alpha), else
// its pixels. Where visible_pixels is 0 no pixel is seen, and every Quality
// and QualityShare value is null. A SourceText is a string, a SourceBits a
// whole number from 1 to 32, a SourceTruth true or false, else null. Type is
// null when there is none; Flags is the record's flags as flagText writes
// them.
QJsonValue summaryValue(const ImageRecord &record, const SummaryColumn &column);

// The figures the flags of the record are raised on, taken from its page
// column values (so that the page, which has only those, raises the same
// flags): the state from the record's, the rest from luma_mean, luma_p01,
// luma_p99, below_16_pct, above_235_pct, all_255_pct, all_0_pct, alpha_pct,
// bits, effective_bits, channels and icc_srgb.
FlagFigures flagFigures(const ImageRecord &record);

// The record's flags at these settings, stored in record->flags.
void raiseFlags(ImageRecord *record, const FlagSettings &settings);
