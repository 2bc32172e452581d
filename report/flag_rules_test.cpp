/*
 * Checks how an image's figures and the settings turn into flags, and how the names, thresholds
 * and flag lists a user types are parsed. The raising tests run tables of cases: each starts from
 * figures that raise nothing, changes the ones it is about, passes them through raisedFlags and
 * compares the text from flagText, so a wrong, extra or misplaced flag shows as a difference
 * between strings. Settings with video's range are the usual base, because out-of-range cannot be
 * raised without it. The parser tests also look at what is left in the output argument, after
 * success and, for flag lists, after failure.
 */
#include "report/flag_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
// Stands for a missing figure. Comparisons with NaN are false, which is why the tests look at the
// flags that result and not at the figure.
const double nan = std::numeric_limits<double>::quiet_NaN();

// A measured image that raises nothing at the defaults.
FlagFigures plain()
{
    // The file's own figures (bits, profile, palette) and the state keep their initial values,
    // which raise nothing either.
    FlagFigures figures;
    // The mean lies between the two mean thresholds, 90 and 200, while p99 is above 110 and p01
    // below 90, so both conditions of each exposure flag fail.
    figures.lumaMean = 128;
    figures.lumaP01 = 10;
    figures.lumaP99 = 240;
    // Zero is enough even for transparent, whose threshold is 0, since a share must exceed its
    // threshold.
    figures.below16Pct = figures.above235Pct = figures.all255Pct = figures.all0Pct = figures.alphaPct = 0;
    return figures;
}

// Takes any callable, so a case may pass a lambda that captures a value such as above5. The change
// works on a fresh copy, so no case can affect another.
template <typename Change>
FlagFigures plainWith(Change change)
{
    FlagFigures figures = plain();
    change(figures);
    return figures;
}

// The defaults, with out-of-range's check: the range of video.
FlagSettings video()
{
    // A default FlagSettings has the full range, under which the out-of-range cases could not
    // raise anything.
    return {defaultThresholds(), LevelRange::Video};
}

// Replaces one threshold and leaves the rest at the defaults. The enumerator's number is the index
// into the array, so the order of Threshold and that of Thresholds must agree.
FlagSettings with(Threshold threshold, double value)
{
    FlagSettings settings = video();
    settings.thresholds[std::size_t(threshold)] = value;
    return settings;
}

TEST(FlagRules, VocabularyThresholdsAndDefaultsAreTheDocumentedOnes)
{
    // The order matters as much as the spelling: flags are raised in this order, and a parsed flag
    // list is an array indexed by it, with problem at 0 and padded-depth at 9.
    EXPECT_EQ(flagNames().join(","), "problem,not-run,underexposed,overexposed,highlights-clipped,shadows-crushed,"
                                     "out-of-range,transparent,not-srgb,padded-depth");
    EXPECT_EQ(thresholdNames().join(","), "underexposed-mean,underexposed-p99,overexposed-mean,overexposed-p01,"
                                          "highlights-clipped,shadows-crushed,out-of-range,transparent");
    // The values stand in the order of the names above: 90 and 110 are the underexposed mean and
    // p99, 200 and 90 the overexposed mean and p01, and 0 belongs to transparent.
    EXPECT_EQ(defaultThresholds(), (Thresholds{90, 110, 200, 90, 5, 5, 10, 0}));
    EXPECT_EQ(flagNames().size(), qsizetype(kFlagCount));
    EXPECT_EQ(thresholdNames().size(), qsizetype(kThresholdCount));
    EXPECT_EQ(levelRangeNames().join(","), "full,video");
    EXPECT_EQ(FlagSettings().range, LevelRange::Full) << "out-of-range is off unless asked for";
    EXPECT_EQ(levelRangeNamed("video"), LevelRange::Video);
    // Names are matched exactly: a capital letter, a trailing space or an empty text gives no
    // range instead of a default one.
    for (const char *bad : {"", "Video", "limited", "full "})
        EXPECT_EQ(levelRangeNamed(bad), std::nullopt) << bad;
}

TEST(FlagRules, EachFlagIsRaisedStrictlyBeyondItsThreshold)
{
    // The smallest double greater than 5. Paired with a case at exactly 5, it shows that the
    // comparison has no tolerance and does not round the share first.
    const double above5 = std::nextafter(5.0, 10.0);
    // An exposure flag needs two conditions at once. Mean 89.99 with p99 109.9 is below 90 and 110
    // and raises underexposed, but mean 20 with p99 255 does not; overexposed needs a mean above
    // 200 and a p01 above 90. Out-of-range compares the sum of its two shares: 4 + 6 equals the
    // threshold of 10 and raises nothing, 4 + 6.0001 exceeds it.
    const struct
    {
        const char *label;
        FlagFigures figures;
        FlagSettings settings;
        QString flags;
    } cases[] = {
        {"nothing", plain(), video(), ""},
        {"dark", plainWith([](FlagFigures &f) { f.lumaMean = 89.99; f.lumaP99 = 109.9; }), video(), "underexposed"},
        {"mean at the threshold", plainWith([](FlagFigures &f) { f.lumaMean = 90; f.lumaP99 = 100; }), video(), ""},
        {"p99 at the threshold", plainWith([](FlagFigures &f) { f.lumaMean = 20; f.lumaP99 = 110; }), video(), ""},
        {"dark but with highlights", plainWith([](FlagFigures &f) { f.lumaMean = 20; f.lumaP99 = 255; }), video(), ""},
        {"bright", plainWith([](FlagFigures &f) { f.lumaMean = 200.05; f.lumaP01 = 91; }), video(), "overexposed"},
        {"bright mean at the threshold", plainWith([](FlagFigures &f) { f.lumaMean = 200; f.lumaP01 = 120; }), video(), ""},
        {"bright p01 at the threshold", plainWith([](FlagFigures &f) { f.lumaMean = 230; f.lumaP01 = 90; }), video(), ""},
        {"clipped at the threshold", plainWith([](FlagFigures &f) { f.all255Pct = 5; }), video(), ""},
        {"clipped just above", plainWith([&](FlagFigures &f) { f.all255Pct = above5; }), video(), "highlights-clipped"},
        {"crushed at the threshold", plainWith([](FlagFigures &f) { f.all0Pct = 5; }), video(), ""},
        {"crushed just above", plainWith([&](FlagFigures &f) { f.all0Pct = above5; }), video(), "shadows-crushed"},
        {"out of range summed to the threshold", plainWith([](FlagFigures &f) { f.below16Pct = 4; f.above235Pct = 6; }),
         video(), ""},
        {"out of range summed above", plainWith([](FlagFigures &f) { f.below16Pct = 4; f.above235Pct = 6.0001; }),
         video(), "out-of-range"},
        {"one side alone above", plainWith([](FlagFigures &f) { f.below16Pct = 10.5; f.above235Pct = 0; }),
         video(), "out-of-range"},
        {"a share too small to show still counts", plainWith([](FlagFigures &f) { f.alphaPct = 1e-9; }), video(),
         "transparent"},
        {"a changed threshold", plainWith([](FlagFigures &f) { f.all255Pct = 2; }), with(Threshold::HighlightsClipped, 1.5),
         "highlights-clipped"},
        {"a negative threshold flags a zero share", plain(), with(Threshold::ShadowsCrushed, -1), "shadows-crushed"},
        {"every measured flag, in order",
         plainWith([](FlagFigures &f) { f.lumaMean = 100; f.lumaP01 = 5; f.lumaP99 = 200; f.all255Pct = f.all0Pct = 50;
                                        // The thresholds overlap on purpose so that both exposure
                                        // flags hold for one image: mean 100 is below 150 and p99
                                        // 200 below 250, while the mean is also above 50 and p01 5
                                        // above 0.
                                        f.below16Pct = 30; f.alphaPct = 1; }),
         FlagSettings{Thresholds{150, 250, 50, 0, 5, 5, 10, 0}, LevelRange::Video},
         "underexposed;overexposed;highlights-clipped;shadows-crushed;out-of-range;transparent"},
    };
    // The label is printed on a mismatch, and the loop goes on to the remaining cases.
    for (const auto &c : cases)
        EXPECT_EQ(flagText(raisedFlags(c.figures, c.settings)), c.flags) << c.label;
}

// Levels outside video's range are what a full-range still has by design:
// out-of-range is raised for the range of video alone, at any threshold.
TEST(FlagRules, OutOfRangeIsAVideoCheckOnly)
{
    // The shares add up to 100, so a threshold of 100 is met but not exceeded, and 99.999 is just
    // exceeded.
    const FlagFigures outside = plainWith([](FlagFigures &f) { f.below16Pct = 60; f.above235Pct = 40; });
    const struct
    {
        const char *label;
        FlagSettings settings;
        QString flags;
    } cases[] = {
        {"the defaults: full range", FlagSettings(), ""},
        {"full range, any threshold", {Thresholds{90, 110, 200, 90, 5, 5, -1e9, 0}, LevelRange::Full}, ""},
        {"video range at the default threshold", video(), "out-of-range"},
        {"video range, a threshold above the share", with(Threshold::OutOfRange, 100), ""},
        {"video range, just below the share", with(Threshold::OutOfRange, 99.999), "out-of-range"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(flagText(raisedFlags(outside, c.settings)), c.flags) << c.label;
    // The threshold is filled in even while the range is full, so switching the range alone is
    // enough to turn the check on.
    EXPECT_EQ(FlagSettings().thresholds[std::size_t(Threshold::OutOfRange)], 10) << "the value video's check applies";
}

// What the file is: a profile whose colours are not sRGB's, and samples
// stored in more bits than they need. Neither has a threshold; a figure that
// is missing raises nothing.
TEST(FlagRules, TheSourceFlagsFollowTheFileAlone)
{
    // The profile has three states: true and false for a profile that was judged, nullopt for
    // none, and only false raises not-srgb. The measured figures stay those of plain(), so no
    // other flag mixes in.
    const auto source = [](double bits, double effective, std::optional<bool> srgb, bool palette = false) {
        return plainWith([=](FlagFigures &f) {
            f.bitsPerChannel = bits;
            f.effectiveBits = effective;
            f.iccSrgb = srgb;
            f.palette = palette;
        });
    };
    // Padded-depth needs effective bits strictly below the stored ones: 15 of 16 raises it, 16 of
    // 16 does not, and neither does 16 of 8. A palette is exempt, since 1 effective bit of 8 there
    // describes the index and not the colour.
    const struct
    {
        const char *label;
        FlagFigures figures;
        QString flags;
    } cases[] = {
        {"8-bit, sRGB profile", source(8, 8, true), ""},
        {"no profile", source(8, 8, std::nullopt), ""},
        {"a profile that is not sRGB's", source(8, 8, false), "not-srgb"},
        {"8-bit saved as 16-bit", source(16, 8, true), "padded-depth"},
        {"one bit short", source(16, 15, std::nullopt), "padded-depth"},
        {"every bit used", source(16, 16, std::nullopt), ""},
        {"more bits than stored (damaged)", source(8, 16, std::nullopt), ""},
        {"an 8-bit picture in 4-bit steps", source(8, 4, std::nullopt), "padded-depth"},
        {"a palette's index depth", source(8, 1, std::nullopt, true), ""},
        {"no bits per channel", source(nan, 8, std::nullopt), ""},
        {"no effective bits", source(16, nan, std::nullopt), ""},
        {"both, after transparent",
         plainWith([](FlagFigures &f) { f.alphaPct = 5; f.bitsPerChannel = 16; f.effectiveBits = 10; f.iccSrgb = false; }),
         "transparent;not-srgb;padded-depth"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(flagText(raisedFlags(c.figures, video())), c.flags) << c.label;
}

TEST(FlagRules, MissingFiguresRaiseNothing)
{
    // A threshold that any number would pass: only a missing figure keeps
    // the flag down.
    const FlagSettings anything{{1e9, 1e9, -1e9, -1e9, -1e9, -1e9, -1e9, -1e9}, LevelRange::Video};
    // Without a mean both exposure flags stay down, while a missing p99 or p01 stops only the flag
    // that uses it. Out-of-range needs both of its shares; one that is missing is not counted as
    // zero. The source flags are absent from the first case because plain() leaves their figures
    // unset.
    const struct
    {
        const char *label;
        FlagFigures figures;
        QString flags;
    } cases[] = {
        {"all there", plain(), "underexposed;overexposed;highlights-clipped;shadows-crushed;out-of-range;transparent"},
        {"no figures at all", FlagFigures(), ""},
        {"no mean", plainWith([](FlagFigures &f) { f.lumaMean = nan; }),
         "highlights-clipped;shadows-crushed;out-of-range;transparent"},
        {"no p99", plainWith([](FlagFigures &f) { f.lumaP99 = nan; }),
         "overexposed;highlights-clipped;shadows-crushed;out-of-range;transparent"},
        {"no p01", plainWith([](FlagFigures &f) { f.lumaP01 = nan; }),
         "underexposed;highlights-clipped;shadows-crushed;out-of-range;transparent"},
        {"one of the range shares missing", plainWith([](FlagFigures &f) { f.above235Pct = nan; f.all255Pct = nan; }),
         "underexposed;overexposed;shadows-crushed;transparent"},
        {"no shadows, no alpha", plainWith([](FlagFigures &f) { f.all0Pct = nan; f.alphaPct = nan; f.below16Pct = nan; }),
         "underexposed;overexposed;highlights-clipped"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(flagText(raisedFlags(c.figures, anything)), c.flags) << c.label;
}

TEST(FlagRules, AProblemOrANotRunImageRaisesThatFlagAlone)
{
    // By its figures this image would be underexposed (1 < 90 and 2 < 110) and transparent (50 >
    // 0), and with the profile set below also not-srgb. That makes the single flag expected here
    // proof that the state overrides the rest.
    FlagFigures dark = plainWith([](FlagFigures &f) { f.lumaMean = 1; f.lumaP99 = 2; f.alphaPct = 50; });
    dark.state = FlagFigures::State::Problem;
    dark.iccSrgb = false;
    EXPECT_EQ(flagText(raisedFlags(dark, video())), "problem");
    dark.state = FlagFigures::State::NotRun;
    EXPECT_EQ(flagText(raisedFlags(dark, video())), "not-run");
}

TEST(FlagRules, ThresholdSettingsAreNamedFiniteNumbers)
{
    // The name must match exactly and the rest must be one finite number. Spaces around the number
    // and an exponent are accepted; a second equals sign, a percent sign, hexadecimal, nan, inf
    // and 1e400, which overflows a double, are refused. The threshold and value of a refused case
    // are placeholders that are not compared.
    const struct
    {
        QString text;
        bool good;
        Threshold threshold;
        double value;
    } cases[] = {
        {"underexposed-mean=40", true, Threshold::UnderexposedMean, 40},
        {"overexposed-p01=4e1", true, Threshold::OverexposedP01, 40},
        {"transparent=-0.5", true, Threshold::Transparent, -0.5},
        {"out-of-range= 2.25 ", true, Threshold::OutOfRange, 2.25},
        {"highlights-clipped=1=2", false, {}, 0},
        {"highlights-clipped=", false, {}, 0},
        {"highlights-clipped", false, {}, 0},
        {"Highlights-clipped=1", false, {}, 0},
        {"clipped=1", false, {}, 0},
        {"=1", false, {}, 0},
        {"shadows-crushed=nan", false, {}, 0},
        {"shadows-crushed=inf", false, {}, 0},
        {"shadows-crushed=1e400", false, {}, 0},
        {"shadows-crushed=5%", false, {}, 0},
        {"shadows-crushed=0x10", false, {}, 0},
    };
    for (const auto &c : cases) {
        // No case expects 12345, so a parser that reports success without writing the setting
        // fails the value check.
        ThresholdSetting setting{Threshold::Transparent, 12345};
        // An empty string means success; otherwise the text says why the setting was refused.
        const QString why = parseThreshold(c.text, &setting);
        EXPECT_EQ(why.isEmpty(), c.good) << c.text.toStdString() << ": " << why.toStdString();
        if (c.good) {
            EXPECT_EQ(setting.threshold, c.threshold) << c.text.toStdString();
            EXPECT_EQ(setting.value, c.value) << c.text.toStdString();
        }
    }
}

TEST(FlagRules, FailOnListsNameFlagsOfTheVocabulary)
{
    std::array<bool, kFlagCount> named{};
    // The position of a name in the list has no effect, and naming a flag twice is allowed.
    EXPECT_EQ(parseFlagList("underexposed,problem,underexposed", &named), "");
    EXPECT_EQ(named, (std::array<bool, kFlagCount>{true, false, true, false, false, false, false, false, false, false}));
    // The same array is passed again without being reset: problem and underexposed must be gone
    // afterwards, so a parsed list replaces the previous one instead of adding to it.
    EXPECT_EQ(parseFlagList("not-run", &named), "");
    EXPECT_EQ(named, (std::array<bool, kFlagCount>{false, true, false, false, false, false, false, false, false, false}));
    EXPECT_EQ(parseFlagList("padded-depth,not-srgb", &named), "");
    EXPECT_EQ(named, (std::array<bool, kFlagCount>{false, false, false, false, false, false, false, false, true, true}));
    // An empty item is an error wherever it stands, including the empty list as a whole, and so
    // are other case, spaces for hyphens and a mere beginning of a name.
    for (const char *bad : {"", "underexposed,", ",transparent", "Underexposed", "clipped", "out of range", "not-sRGB",
                            "padded"}) {
        // Only element 0, problem, is set. None of the bad lists names it, so a parser that wrote
        // its result before finding the error, as it might for the valid first name of a list
        // ending in a comma, would clear it.
        std::array<bool, kFlagCount> untouched{true};
        EXPECT_FALSE(parseFlagList(bad, &untouched).isEmpty()) << bad;
        EXPECT_TRUE(untouched[0]) << bad;
    }
}
} // namespace
