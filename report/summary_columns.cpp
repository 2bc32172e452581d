/*
 * Describes every summary column in one table and reads an image's record through it: an entry
 * names a source and a row or member, and summaryValue turns that into a JSON value. makeColumns
 * builds the table for pageColumns, and summaryColumns is a filtered copy, so both lists agree in
 * names and order. The flags use the same table: flagFigures looks its figures up by column name
 * and raiseFlags stores what the rules make of them. raiseFlags therefore has to run before the
 * flags column is read.
 */
#include "report/summary_columns.h"

#include <QJsonObject>

#include <limits>

#include "common/quality_names.h"
#include "common/result_names.h"
#include "report/json_numbers.h"

namespace {
// "Mean R" -> "mean_r"
QString columnName(const QString &row)
{
    // Only case and spaces change, so a row that is renamed in the document renames its column,
    // and the lookups by name in flagFigures would then miss it.
    return row.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
}

// The order of the appends is the order of the columns. The entries with inSummary false stand
// last, so that pageColumns is summaryColumns with extra columns at its end.
QList<SummaryColumn> makeColumns()
{
    using Source = SummaryColumn::Source;
    using namespace result_names::rows;
    const QStringList measurements = {kWidth,    kHeight,   kPixels,   kMeanR,   kMeanG,   kMeanB,     kClippedR,
                                      kClippedG, kClippedB, kShadowR,  kShadowG, kShadowB, kAlphaPixels};
    const QStringList counted = {kClippedR, kClippedG, kClippedB, kShadowR, kShadowG, kShadowB, kAlphaPixels};

    QList<SummaryColumn> columns = {
        {"path", Source::Path, {}}, {"status", Source::Status, {}}, {"reason", Source::Reason, {}}};
    for (const QString &row : measurements)
        columns.append({columnName(row), Source::Row, row});
    for (const QString &row : counted) {
        QString name = columnName(row);
        // Drops the unit, since a share is no pixel count: "alpha_pixels" becomes "alpha_pct",
        // while "clipped_r" has nothing to remove and becomes "clipped_r_pct".
        name.remove(QStringLiteral("_pixels"));
        columns.append({name + QStringLiteral("_pct"), Source::Share, row});
    }
    columns += {
        {"type", Source::Type, {}},
        {"flags", Source::Flags, {}},
        {"luma_mean", Source::Quality, {}, quality_names::paths::kLumaMean},
        {"luma_p01", Source::Quality, {}, quality_names::paths::kLumaP01},
        {"luma_p99", Source::Quality, {}, quality_names::paths::kLumaP99},
        {"below_16_pct", Source::QualityShare, {}, quality_names::paths::kLumaBelow16},
        {"above_235_pct", Source::QualityShare, {}, quality_names::paths::kLumaAbove235},
        {"all_255_pct", Source::QualityShare, {}, quality_names::paths::kAllChannels255},
        {"all_0_pct", Source::QualityShare, {}, quality_names::paths::kAllChannels0},
        {"chroma_mean", Source::Quality, {}, quality_names::paths::kChromaMean},
        {"bits", Source::SourceBits, {}, quality_names::paths::kSourceBits},
        {"channels", Source::SourceText, {}, quality_names::paths::kSourceChannels},
        {"icc_profile", Source::SourceText, {}, quality_names::paths::kSourceIccProfile},
        {"effective_bits", Source::SourceBits, {}, quality_names::paths::kSourceEffectiveBits},
        {"format", Source::SourceText, {}, {quality_names::keys::kSource, quality_names::keys::kFormat}, false},
        {"icc_srgb", Source::SourceTruth, {}, quality_names::paths::kSourceIccSrgb, false},
    };
    return columns;
}

// A member of qc.json by its path; undefined when any step is missing or
// not an object.
QJsonValue qualityMember(const QJsonObject &quality, const QStringList &path)
{
    QJsonValue value = quality;
    // toObject gives an empty object for a value that is not one, so a wrong step yields undefined
    // and the steps after it stay undefined, with no check between them.
    for (const QString &key : path)
        value = value.toObject().value(key);
    return value;
}

// The pixels qc.json's counts are of: its visible pixels where it has that
// member, as a document of schema 2 does, else (schema 1) all of them.
QJsonValue seenPixels(const QJsonObject &quality)
{
    const QJsonValue visible = quality.value(quality_names::keys::kVisiblePixels);
    return visible.isUndefined() ? qualityMember(quality, quality_names::paths::kPixels) : visible;
}

// A picture none of whose pixels is seen (fully transparent) has no figure.
bool seesNothing(const QJsonObject &quality)
{
    const QJsonValue visible = quality.value(quality_names::keys::kVisiblePixels);
    return visible.isDouble() && visible.toDouble() == 0;
}

QJsonValue bitCount(const QJsonValue &value)
{
    return isCount(value, 1) && value.toDouble() <= 32 ? QJsonValue(value.toInteger()) : QJsonValue();
}

// A count of 3 in 200 pixels gives 300 / 200 = 1.5. Pixels must be at least 1, which also rules
// out a zero divisor; a missing operand gives null, not 0.
QJsonValue share(const QJsonValue &count, const QJsonValue &pixels)
{
    if (!isCount(count, 0) || !isCount(pixels, 1))
        return QJsonValue();
    // Multiplied first: exact for any count below 2^53 / 100, so the one
    // rounding is the division's and the share is the nearest double.
    return 100.0 * count.toDouble() / pixels.toDouble();
}

// Searches the page columns, not the summary's, because icc_srgb is only among the former. A name
// that matches no column gives null just as a missing value does, so a misspelt name goes
// unnoticed here.
QJsonValue pageValue(const ImageRecord &record, const QString &name)
{
    for (const SummaryColumn &column : pageColumns()) {
        if (column.name == name)
            return summaryValue(record, column);
    }
    return QJsonValue();
}

// A missing figure becomes NaN, not 0, since 0 is a real reading for figures such as luma_p01;
// comparisons with <, > and == are false for NaN.
double figure(const ImageRecord &record, const QString &name)
{
    const QJsonValue value = finiteNumber(pageValue(record, name));
    return value.isDouble() ? value.toDouble() : std::numeric_limits<double>::quiet_NaN();
}
} // namespace

const QList<SummaryColumn> &pageColumns()
{
    static const QList<SummaryColumn> columns = makeColumns();
    return columns;
}

const QList<SummaryColumn> &summaryColumns()
{
    static const QList<SummaryColumn> columns = [] {
        QList<SummaryColumn> inSummary;
        for (const SummaryColumn &column : pageColumns()) {
            if (column.inSummary)
                inSummary.append(column);
        }
        return inSummary;
    }();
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
    case SummaryColumn::Source::Share:
        return share(record.rows.value(column.row), record.rows.value(result_names::rows::kPixels));
    case SummaryColumn::Source::Type:
        return record.type.isEmpty() ? QJsonValue() : QJsonValue(record.type);
    case SummaryColumn::Source::Flags:
        return flagText(record.flags);
    case SummaryColumn::Source::Quality:
        return seesNothing(record.quality) ? QJsonValue() : finiteNumber(qualityMember(record.quality, column.member));
    // No seesNothing test is needed here: 0 visible pixels fail share's demand for at least 1, so
    // the result is null as well.
    case SummaryColumn::Source::QualityShare:
        return share(qualityMember(record.quality, column.member), seenPixels(record.quality));
    case SummaryColumn::Source::SourceText: {
        const QJsonValue value = qualityMember(record.quality, column.member);
        return value.isString() ? value : QJsonValue();
    }
    case SummaryColumn::Source::SourceBits:
        return bitCount(qualityMember(record.quality, column.member));
    case SummaryColumn::Source::SourceTruth: {
        const QJsonValue value = qualityMember(record.quality, column.member);
        return value.isBool() ? value : QJsonValue();
    }
    }
    return QJsonValue();
}

FlagFigures flagFigures(const ImageRecord &record)
{
    FlagFigures figures;
    // The state is settled before any figure is read, and both early returns leave the other
    // members at their defaults.
    if (record.state == ImageRecord::State::NotRun || record.state == ImageRecord::State::Interrupted) {
        figures.state = FlagFigures::State::NotRun;
        return figures;
    }
    if (record.state != ImageRecord::State::Measured) {
        figures.state = FlagFigures::State::Problem;
        return figures;
    }
    figures.lumaMean = figure(record, QStringLiteral("luma_mean"));
    figures.lumaP01 = figure(record, QStringLiteral("luma_p01"));
    figures.lumaP99 = figure(record, QStringLiteral("luma_p99"));
    figures.below16Pct = figure(record, QStringLiteral("below_16_pct"));
    figures.above235Pct = figure(record, QStringLiteral("above_235_pct"));
    figures.all255Pct = figure(record, QStringLiteral("all_255_pct"));
    figures.all0Pct = figure(record, QStringLiteral("all_0_pct"));
    figures.alphaPct = figure(record, QStringLiteral("alpha_pct"));
    figures.bitsPerChannel = figure(record, QStringLiteral("bits"));
    figures.effectiveBits = figure(record, QStringLiteral("effective_bits"));
    figures.palette = pageValue(record, QStringLiteral("channels")) == QJsonValue(QStringLiteral("palette"));
    const QJsonValue srgb = pageValue(record, QStringLiteral("icc_srgb"));
    // An unknown answer leaves iccSrgb as it was constructed instead of writing false.
    if (srgb.isBool())
        figures.iccSrgb = srgb.toBool();
    return figures;
}

void raiseFlags(ImageRecord *record, const FlagSettings &settings)
{
    // The figures do not depend on record->flags, so another call with other settings replaces the
    // flags instead of adding to them.
    record->flags = raisedFlags(flagFigures(*record), settings);
}
