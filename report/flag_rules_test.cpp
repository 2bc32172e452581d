/*
 * Checks the flag rules through text: most tests build figures, run raisedFlags and compare what
 * flagText makes of the result, and the last two read settings and lists with the parsers. The
 * figures start from one unremarkable image that a row changes in a few places, so a row shows
 * just what matters to it. Borders get the closest attention, since the rules compare strictly and
 * a missing figure must stay silent.
 */
#include "report/flag_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
// Stands for a missing figure, the same value that the FlagFigures constructor fills in.
const double nan = std::numeric_limits<double>::quiet_NaN();

// A measured image that raises nothing at the defaults.
FlagFigures plain()
{
    // The constructor leaves the figures NaN, so a figure not set below would count as missing and
    // not as harmless.
    FlagFigures figures;
    // With these three values neither exposure flag has even one of its two conditions met at the
    // defaults: 128 is between 90 and 200, 10 is not above 90, and 240 is not below 110. A row
    // that wants such a flag has to change two figures.
    figures.lumaMean = 128;
    figures.lumaP01 = 10;
    figures.lumaP99 = 240;
    // Zero is not above the default limit of 0 for transparency, so even that flag stays down.
    figures.below16Pct = figures.above235Pct = figures.all255Pct = figures.all0Pct = figures.alphaPct = 0;
    return figures;
}

// Takes the change as a callable, so that a table row can spell it out in place as a lambda.
template <typename Change>
FlagFigures plainWith(Change change)
{
    FlagFigures figures = plain();
    change(figures);
    return figures;
}

Thresholds with(Threshold threshold, double value)
{
    // A copy of the shared defaults, so a changed limit does not reach other rows.
    Thresholds thresholds = defaultThresholds();
    thresholds[std::size_t(threshold)] = value;
    return thresholds;
}

TEST(FlagRules, VocabularyThresholdsAndDefaultsAreTheDocumentedOnes)
{
    // Joined text compares the order as well as the names, and the order matters because positions
    // are cast to enumerators.
    EXPECT_EQ(flagNames().join(","),
              "problem,not-run,underexposed,overexposed,highlights-clipped,shadows-crushed,out-of-range,transparent");
    EXPECT_EQ(thresholdNames().join(","), "underexposed-mean,underexposed-p99,overexposed-mean,overexposed-p01,"
                                          "highlights-clipped,shadows-crushed,out-of-range,transparent");
    // Written out again as numbers, so that a changed default has to be changed here too.
    EXPECT_EQ(defaultThresholds(), (Thresholds{90, 110, 200, 90, 5, 5, 10, 0}));
    // The constants size arrays that are indexed by positions in these lists, so a list that
    // outgrew its constant would lead to indexing past the end.
    EXPECT_EQ(flagNames().size(), qsizetype(kFlagCount));
    EXPECT_EQ(thresholdNames().size(), qsizetype(kThresholdCount));
}

TEST(FlagRules, EachFlagIsRaisedStrictlyBeyondItsThreshold)
{
    // The next double after 5. Together with the rows at exactly 5 it tells '>' from '>=' and
    // would expose any rounding before the comparison.
    const double above5 = std::nextafter(5.0, 10.0);
    const struct
    {
        const char *label;
        // The two range shares count as a sum: 4 and 6 make 10 and stay down, 4 and 6.0001 pass
        // the limit, and 10.5 beside 0 passes alone.
        FlagFigures figures;
        // Mostly the defaults; rows that change a limit show that it is read from the argument.
        // With a limit of -1 even a share of 0 is beyond it.
        Thresholds thresholds;
        // The names as flagText joins them, so the order of the flags is tested too.
        QString flags;
    } cases[] = {
        {"nothing", plain(), defaultThresholds(), ""},
        {"dark", plainWith([](FlagFigures &f) { f.lumaMean = 89.99; f.lumaP99 = 109.9; }), defaultThresholds(), "underexposed"},
        {"mean at the threshold", plainWith([](FlagFigures &f) { f.lumaMean = 90; f.lumaP99 = 100; }), defaultThresholds(), ""},
        {"p99 at the threshold", plainWith([](FlagFigures &f) { f.lumaMean = 20; f.lumaP99 = 110; }), defaultThresholds(), ""},
        {"dark but with highlights", plainWith([](FlagFigures &f) { f.lumaMean = 20; f.lumaP99 = 255; }), defaultThresholds(), ""},
        {"bright", plainWith([](FlagFigures &f) { f.lumaMean = 200.05; f.lumaP01 = 91; }), defaultThresholds(), "overexposed"},
        {"bright mean at the threshold", plainWith([](FlagFigures &f) { f.lumaMean = 200; f.lumaP01 = 120; }), defaultThresholds(), ""},
        {"bright p01 at the threshold", plainWith([](FlagFigures &f) { f.lumaMean = 230; f.lumaP01 = 90; }), defaultThresholds(), ""},
        {"clipped at the threshold", plainWith([](FlagFigures &f) { f.all255Pct = 5; }), defaultThresholds(), ""},
        {"clipped just above", plainWith([&](FlagFigures &f) { f.all255Pct = above5; }), defaultThresholds(), "highlights-clipped"},
        {"crushed at the threshold", plainWith([](FlagFigures &f) { f.all0Pct = 5; }), defaultThresholds(), ""},
        {"crushed just above", plainWith([&](FlagFigures &f) { f.all0Pct = above5; }), defaultThresholds(), "shadows-crushed"},
        {"out of range summed to the threshold", plainWith([](FlagFigures &f) { f.below16Pct = 4; f.above235Pct = 6; }),
         defaultThresholds(), ""},
        {"out of range summed above", plainWith([](FlagFigures &f) { f.below16Pct = 4; f.above235Pct = 6.0001; }),
         defaultThresholds(), "out-of-range"},
        {"one side alone above", plainWith([](FlagFigures &f) { f.below16Pct = 10.5; f.above235Pct = 0; }),
         defaultThresholds(), "out-of-range"},
        {"a share too small to show still counts", plainWith([](FlagFigures &f) { f.alphaPct = 1e-9; }), defaultThresholds(),
         "transparent"},
        {"a changed threshold", plainWith([](FlagFigures &f) { f.all255Pct = 2; }), with(Threshold::HighlightsClipped, 1.5),
         "highlights-clipped"},
        {"a negative threshold flags a zero share", plain(), with(Threshold::ShadowsCrushed, -1), "shadows-crushed"},
        {"every measured flag, in order",
         plainWith([](FlagFigures &f) { f.lumaMean = 100; f.lumaP01 = 5; f.lumaP99 = 200; f.all255Pct = f.all0Pct = 50;
                                        // The limits on the next line let both exposure flags hold
                                        // at once: the mean 100 is below 150 and above 50, p99 200
                                        // is below 250, and p01 5 is above 0. For the range, 30
                                        // plus the unchanged 0 exceeds 10.
                                        f.below16Pct = 30; f.alphaPct = 1; }),
         Thresholds{150, 250, 50, 0, 5, 5, 10, 0},
         "underexposed;overexposed;highlights-clipped;shadows-crushed;out-of-range;transparent"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(flagText(raisedFlags(c.figures, c.thresholds)), c.flags) << c.label;
}

// The complete image raises all six measured flags at the limits used here. A row then takes
// figures away, and just the flags that read them may disappear.
TEST(FlagRules, MissingFiguresRaiseNothing)
{
    // A threshold that any number would pass: only a missing figure keeps
    // the flag down.
    const Thresholds anything{1e9, 1e9, -1e9, -1e9, -1e9, -1e9, -1e9, -1e9};
    const struct
    {
        const char *label;
        FlagFigures figures;
        // The mean is read by both exposure flags, so without it both go; p99 and p01 each take
        // down one. A missing above235Pct silences the range flag although the other share is
        // there, since 0 plus NaN is NaN.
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
    // As a measured image this would raise underexposed and transparent, with 1 below 90, 2 below
    // 110 and 50 above 0. The answers below therefore show that the state overrides the figures.
    FlagFigures dark = plainWith([](FlagFigures &f) { f.lumaMean = 1; f.lumaP99 = 2; f.alphaPct = 50; });
    dark.state = FlagFigures::State::Problem;
    EXPECT_EQ(flagText(raisedFlags(dark, defaultThresholds())), "problem");
    // The figures stay as they were; the state alone changes the answer.
    dark.state = FlagFigures::State::NotRun;
    EXPECT_EQ(flagText(raisedFlags(dark, defaultThresholds())), "not-run");
}

TEST(FlagRules, ThresholdSettingsAreNamedFiniteNumbers)
{
    const struct
    {
        QString text;
        bool good;
        // For refused texts this and the value are fillers that are not compared.
        Threshold threshold;
        // The good rows include an exponent, where 4e1 is 40, a negative number, and spaces around
        // the number. Refused are a percent sign, hexadecimal, and 1e400, which is beyond the
        // range of a double.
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
        // 12345 is expected by no row, so a parse that reported success without storing a value
        // would be noticed.
        ThresholdSetting setting{Threshold::Transparent, 12345};
        const QString why = parseThreshold(c.text, &setting);
        // The reason is printed with the text, which helps when a good setting is refused
        // unexpectedly.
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
    // Naming underexposed twice is allowed and sets the same place again; the result follows Flag
    // order, not the order typed.
    EXPECT_EQ(parseFlagList("underexposed,problem,underexposed", &named), "");
    EXPECT_EQ(named, (std::array<bool, kFlagCount>{true, false, true, false, false, false, false, false}));
    // The same array is passed again, and the places set before are false afterwards: a list
    // replaces the array's contents. Adding up several --fail-on options is left to takeOption.
    EXPECT_EQ(parseFlagList("not-run", &named), "");
    EXPECT_EQ(named, (std::array<bool, kFlagCount>{false, true, false, false, false, false, false, false}));
    // Empty names are refused at the start, at the end and alone; case and the hyphens must match
    // as well.
    for (const char *bad : {"", "underexposed,", ",transparent", "Underexposed", "clipped", "out of range"}) {
        // Only the first place starts true. "underexposed," has a good name before its bad one, so
        // writing the array early would turn this place false and show up below.
        std::array<bool, kFlagCount> untouched{true};
        EXPECT_FALSE(parseFlagList(bad, &untouched).isEmpty()) << bad;
        EXPECT_TRUE(untouched[0]) << bad;
    }
}
} // namespace
