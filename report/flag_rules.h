#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <optional>

// The flags the summary raises on an image, the thresholds they compare
// against and the thresholds' defaults, in one place: summary.csv,
// summary.jsonl, the tally and the report page's data all take them from
// here, and the page's own script applies the same rules when the user moves
// a threshold.

// The flag vocabulary, in the order in which a record lists its flags.
enum class Flag {
    Problem,           // a problem report, or a job that left no readable result document
    NotRun,            // listed, but no job has run for it yet
    Underexposed,      // luma_mean < underexposed-mean and luma_p99 < underexposed-p99
    Overexposed,       // luma_mean > overexposed-mean and luma_p01 > overexposed-p01
    HighlightsClipped, // all_255_pct > highlights-clipped
    ShadowsCrushed,    // all_0_pct > shadows-crushed
    OutOfRange,        // below_16_pct + above_235_pct > out-of-range, for video's range only
    Transparent,       // alpha_pct > transparent
    NotSrgb,           // the embedded profile's colours are not sRGB's
    PaddedDepth,       // effective_bits < bits (not for a palette)
};
constexpr std::size_t kFlagCount = 10;

// The thresholds by which the flags of a measured image are raised.
enum class Threshold {
    UnderexposedMean,
    UnderexposedP99,
    OverexposedMean,
    OverexposedP01,
    HighlightsClipped,
    ShadowsCrushed,
    OutOfRange,
    Transparent,
};
constexpr std::size_t kThresholdCount = 8;

// A value for every threshold, indexed by Threshold.
using Thresholds = std::array<double, kThresholdCount>;

// "problem", "not-run", "underexposed", "overexposed", "highlights-clipped",
// "shadows-crushed", "out-of-range", "transparent", "not-srgb",
// "padded-depth", in Flag order: what became of the image, then what its
// picture shows (exposure, clipping, levels), then what its file is (alpha,
// colour profile, stored depth).
const QStringList &flagNames();
QString flagName(Flag flag);

// "underexposed-mean", "underexposed-p99", "overexposed-mean",
// "overexposed-p01", "highlights-clipped", "shadows-crushed",
// "out-of-range", "transparent", in Threshold order.
const QStringList &thresholdNames();

// 90, 110, 200, 90, 5, 5, 10, 0: levels (0..255) for the exposure pair,
// percent of the pixels for the rest.
const Thresholds &defaultThresholds();

// The levels a picture is meant to hold. out-of-range is a check of video's
// legal range (16-235) and meaningless for a full-range still, so it is
// raised only for Video.
enum class LevelRange { Full, Video };

// "full", "video", in LevelRange order.
const QStringList &levelRangeNames();
QString levelRangeName(LevelRange range);

// The range `name` names, if any.
std::optional<LevelRange> levelRangeNamed(const QString &name);

// What the flags of measured images are raised at: out-of-range is off
// (Full) unless asked for.
struct FlagSettings
{
    Thresholds thresholds = defaultThresholds();
    LevelRange range = LevelRange::Full;
};

// One threshold set to a value, as the command line gives it.
struct ThresholdSetting
{
    Threshold threshold;
    double value;
};

// The setting that `text` ("NAME=VALUE") gives: NAME one of thresholdNames(),
// VALUE a decimal number as QString::toDouble reads it, which must be
// finite. Returns an empty string when it is one, else why not.
QString parseThreshold(const QString &text, ThresholdSetting *setting);

// The flags named in a comma-separated list ("underexposed,problem"), each
// once, in Flag order. Returns an empty string when every name is one of
// flagNames(), else why not; an empty name is refused too.
QString parseFlagList(const QString &text, std::array<bool, kFlagCount> *named);

// What the flags of one image are raised on. Every figure is NaN when the
// image has none or it is not a finite number: a comparison with NaN is
// false, so a missing figure raises nothing. The source's figures are as
// qc.json describes the file: its bits per channel, the bits its samples
// need (effectiveBits), whether it is a palette, and whether its embedded
// profile is sRGB's (none without a profile or when that is unknown).
struct FlagFigures
{
    enum class State { Measured, Problem, NotRun };
    State state = State::Measured;
    double lumaMean;
    double lumaP01;
    double lumaP99;
    double below16Pct;
    double above235Pct;
    double all255Pct;
    double all0Pct;
    double alphaPct;
    double bitsPerChannel;
    double effectiveBits;
    bool palette = false;
    std::optional<bool> iccSrgb;
    FlagFigures();
};

// The flags an image raises at these settings, in Flag order. A problem or
// a not-run image raises that flag alone; the figures are compared as they
// are, never rounded.
QList<Flag> raisedFlags(const FlagFigures &figures, const FlagSettings &settings);

// The flags' names joined with ';', empty when there are none.
QString flagText(const QList<Flag> &flags);
