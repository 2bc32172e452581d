/*
 * Keeps the names of flags, thresholds and ranges in lists whose positions are the enum values, so
 * a name becomes an enum by its index and an enum a name by the reverse. The two parsers write to
 * their target only on success. raisedFlags applies the thresholds to one image's figures, and
 * flagText joins the names of the result.
 */
#include "report/flag_rules.h"

#include <cmath>
#include <limits>

// A new flag needs its name at the same position as in Flag, and kFlagCount must grow with it:
// parseFlagList uses the index found here to write into an array of that size.
const QStringList &flagNames()
{
    static const QStringList names = {"problem",         "not-run",      "underexposed", "overexposed",
                                      "highlights-clipped", "shadows-crushed", "out-of-range", "transparent",
                                      "not-srgb",           "padded-depth"};
    return names;
}

QString flagName(Flag flag)
{
    return flagNames().at(qsizetype(flag));
}

const QStringList &thresholdNames()
{
    static const QStringList names = {"underexposed-mean",  "underexposed-p99", "overexposed-mean", "overexposed-p01",
                                      "highlights-clipped", "shadows-crushed",  "out-of-range",     "transparent"};
    return names;
}

const Thresholds &defaultThresholds()
{
    // Chosen on photographs and on darkened and brightened copies of them:
    // docs/qc-thresholds.md has the figures and the reason for each value.
    static const Thresholds defaults = {90, 110, 200, 90, 5, 5, 10, 0};
    return defaults;
}

const QStringList &levelRangeNames()
{
    static const QStringList names = {"full", "video"};
    return names;
}

QString levelRangeName(LevelRange range)
{
    return levelRangeNames().at(qsizetype(range));
}

std::optional<LevelRange> levelRangeNamed(const QString &name)
{
    // The match is exact, so "Video" gives nothing.
    const qsizetype index = levelRangeNames().indexOf(name);
    return index < 0 ? std::nullopt : std::optional<LevelRange>(LevelRange(index));
}

QString parseThreshold(const QString &text, ThresholdSetting *setting)
{
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0)
        return QStringLiteral("a threshold is NAME=VALUE, not %1").arg(text);
    const QString name = text.left(equals);
    const qsizetype index = thresholdNames().indexOf(name);
    if (index < 0)
        return QStringLiteral("%1 is no threshold; the thresholds are %2").arg(name, thresholdNames().join(", "));
    bool number = false;
    const double value = text.mid(equals + 1).toDouble(&number);
    if (!number || !std::isfinite(value))
        return QStringLiteral("the threshold %1 must be a finite number, not %2").arg(name, text.mid(equals + 1));
    *setting = {Threshold(index), value};
    return {};
}

QString parseFlagList(const QString &text, std::array<bool, kFlagCount> *named)
{
    std::array<bool, kFlagCount> found{};
    // split keeps empty parts, so "problem," gives "problem" and "", and the second is refused.
    for (const QString &name : text.split(QLatin1Char(','))) {
        const qsizetype index = flagNames().indexOf(name);
        if (index < 0)
            return QStringLiteral("\"%1\" is no flag; the flags are %2").arg(name, flagNames().join(", "));
        found[std::size_t(index)] = true;
    }
    *named = found;
    return {};
}

FlagFigures::FlagFigures()
{
    // The figures have no initial value in the class, so one left out here would be compared while
    // uninitialised.
    const double missing = std::numeric_limits<double>::quiet_NaN();
    lumaMean = lumaP01 = lumaP99 = below16Pct = above235Pct = all255Pct = all0Pct = alphaPct = missing;
    bitsPerChannel = effectiveBits = missing;
}

QList<Flag> raisedFlags(const FlagFigures &figures, const FlagSettings &settings)
{
    if (figures.state == FlagFigures::State::Problem)
        return {Flag::Problem};
    if (figures.state == FlagFigures::State::NotRun)
        return {Flag::NotRun};
    const auto limit = [&settings](Threshold threshold) { return settings.thresholds[std::size_t(threshold)]; };
    QList<Flag> flags;
    // Both must hold, and strictly. At the defaults 90 and 110, a mean of 80 with a p99 of 100
    // raises the flag; a p99 of 120, or a mean of exactly 90, does not.
    if (figures.lumaMean < limit(Threshold::UnderexposedMean) && figures.lumaP99 < limit(Threshold::UnderexposedP99))
        flags.append(Flag::Underexposed);
    if (figures.lumaMean > limit(Threshold::OverexposedMean) && figures.lumaP01 > limit(Threshold::OverexposedP01))
        flags.append(Flag::Overexposed);
    if (figures.all255Pct > limit(Threshold::HighlightsClipped))
        flags.append(Flag::HighlightsClipped);
    if (figures.all0Pct > limit(Threshold::ShadowsCrushed))
        flags.append(Flag::ShadowsCrushed);
    // NaN in either share makes the sum NaN, which raises nothing.
    if (settings.range == LevelRange::Video && figures.below16Pct + figures.above235Pct > limit(Threshold::OutOfRange))
        flags.append(Flag::OutOfRange);
    // At the default of 0, even the smallest share above zero raises this.
    if (figures.alphaPct > limit(Threshold::Transparent))
        flags.append(Flag::Transparent);
    // An empty iccSrgb means no profile or an unknown one, which is not the same as false and
    // raises nothing.
    if (figures.iccSrgb.has_value() && !*figures.iccSrgb)
        flags.append(Flag::NotSrgb);
    // A palette's bits are those of its indices, not of its colours.
    if (!figures.palette && figures.effectiveBits < figures.bitsPerChannel)
        flags.append(Flag::PaddedDepth);
    // In Flag order only because the checks above are, so a new check belongs at its flag's place.
    return flags;
}

QString flagText(const QList<Flag> &flags)
{
    QStringList names;
    for (const Flag flag : flags)
        names.append(flagName(flag));
    return names.join(QLatin1Char(';'));
}
