/*
 * Checks how summarySettings layers given values over defaults or stored settings, and how
 * batch.json's settings survive being written and read, including malformed input. Expected
 * thresholds are built as the defaults plus a few changes and compared as a whole, so a value that
 * leaks in from the wrong source fails the test even when no line names it. The range and the
 * malformed documents are tables of cases, whose label or JSON text is printed on failure.
 */
#include "report/batch_settings.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {
// The changes apply in order to a fresh copy of the defaults, so a threshold listed twice would
// keep its last value.
Thresholds defaultsWith(std::initializer_list<std::pair<Threshold, double>> changes)
{
    Thresholds thresholds = defaultThresholds();
    for (const auto &[threshold, value] : changes)
        thresholds[std::size_t(threshold)] = value;
    return thresholds;
}

// The stored transparent threshold of 1 is the marker: it must be gone when a command is given and
// still be there when none is.
TEST(BatchSettings, GivenCommandStartsFromTheDefaultsElseFromWhatIsStored)
{
    const BatchSettings stored{QString("vantrel-batch --update a b"),
                               {defaultsWith({{Threshold::Transparent, 1}, {Threshold::OutOfRange, 20}}), LevelRange::Video}};
    // Out-of-range is given twice, with another threshold between, to show that the later 12
    // replaces the 15.
    const QList<ThresholdSetting> given = {{Threshold::OutOfRange, 15}, {Threshold::UnderexposedMean, 30},
                                           {Threshold::OutOfRange, 12}};

    const BatchSettings started = summarySettings(QString("vantrel-batch --update c d"), given, std::nullopt, stored);
    EXPECT_EQ(started.command, QString("vantrel-batch --update c d"));
    // Neither the stored transparent 1 nor the stored out-of-range 20 may show here.
    EXPECT_EQ(started.rules.thresholds, defaultsWith({{Threshold::OutOfRange, 12}, {Threshold::UnderexposedMean, 30}}));

    const BatchSettings reported = summarySettings(std::nullopt, given, std::nullopt, stored);
    EXPECT_EQ(reported.command, stored.command);
    // Transparent keeps its stored 1, while out-of-range goes from the stored 20 through 15 to 12.
    EXPECT_EQ(reported.rules.thresholds, defaultsWith({{Threshold::Transparent, 1}, {Threshold::OutOfRange, 12},
                                                       {Threshold::UnderexposedMean, 30}}));

    // With nothing given, the stored settings pass through unchanged, and a command that was never
    // stored stays absent instead of becoming an empty string.
    EXPECT_EQ(summarySettings(std::nullopt, {}, std::nullopt, stored).rules.thresholds, stored.rules.thresholds);
    EXPECT_EQ(summarySettings(std::nullopt, {}, std::nullopt, BatchSettings()).command, std::nullopt);
}

// out-of-range is off (full) unless a run asks for it with --range video or
// an out-of-range threshold; a batch that starts asks anew, --report-only
// keeps what was stored unless told otherwise.
TEST(BatchSettings, TheRangeIsFullUnlessVideoIsAskedFor)
{
    using Range = LevelRange;
    // Where a case should not take the stored range, it stores the opposite of the range it
    // expects, so that a stored value used by mistake shows up.
    const BatchSettings storedVideo{QString("x"), {defaultThresholds(), Range::Video}};
    const BatchSettings storedFull{QString("x"), {defaultThresholds(), Range::Full}};
    const QList<ThresholdSetting> outOfRange = {{Threshold::OutOfRange, 3}};
    // A threshold that has no say in the range, to show that only out-of-range switches it.
    const QList<ThresholdSetting> other = {{Threshold::Transparent, 3}};
    const struct
    {
        const char *label;
        bool starts; // a batch that starts, else --report-only
        QList<ThresholdSetting> given;
        std::optional<Range> range;
        BatchSettings stored;
        Range used;
    } cases[] = {
        {"a batch by default", true, {}, std::nullopt, storedVideo, Range::Full},
        {"a batch with another threshold", true, other, std::nullopt, storedVideo, Range::Full},
        {"a batch with --range video", true, {}, Range::Video, storedFull, Range::Video},
        {"a batch with an out-of-range threshold", true, outOfRange, std::nullopt, storedFull, Range::Video},
        {"a report keeps video", false, other, std::nullopt, storedVideo, Range::Video},
        {"a report keeps full", false, {}, std::nullopt, storedFull, Range::Full},
        {"a report told full", false, {}, Range::Full, storedVideo, Range::Full},
        {"a report told video", false, {}, Range::Video, storedFull, Range::Video},
        {"a report given an out-of-range threshold", false, outOfRange, std::nullopt, storedFull, Range::Video},
    };
    for (const auto &c : cases) {
        // The text "y" is arbitrary: summarySettings chooses its starting point by whether a
        // command is present.
        const std::optional<QString> command = c.starts ? std::optional<QString>("y") : std::nullopt;
        EXPECT_EQ(summarySettings(command, c.given, c.range, c.stored).rules.range, c.used) << c.label;
    }
    // Switching the range to video must not lose the threshold that caused it: the 3 is kept as
    // well.
    const BatchSettings tried = summarySettings(std::nullopt, outOfRange, std::nullopt, storedFull);
    EXPECT_EQ(tried.rules.thresholds[std::size_t(Threshold::OutOfRange)], 3);
}

TEST(BatchSettings, StoredSettingsReadBack)
{
    // Both ranges make the trip, since full alone would also pass if the range were never read: it
    // is what the parser falls back to.
    for (const LevelRange range : {LevelRange::Full, LevelRange::Video}) {
        // The command holds a space and quotes, and the thresholds a fraction and a negative
        // number; 0.125 is exact in binary, so plain equality is a fair test.
        const BatchSettings settings{
            QString("vantrel-batch --update 'in dir' out"),
            {defaultsWith({{Threshold::OverexposedP01, 0.125}, {Threshold::ShadowsCrushed, -2}}), range}};
        const QByteArray document = batchSettingsDocument(settings);
        const QJsonObject parsed = QJsonDocument::fromJson(document).object();
        // Two thresholds were changed, yet all must be written. Equal names would collapse into
        // one key, so the count also shows that the names are distinct.
        EXPECT_EQ(parsed["thresholds"].toObject().keys().size(), qsizetype(kThresholdCount));
        EXPECT_EQ(parsed["range"].toString(), levelRangeName(range));
        const BatchSettings read = parseBatchSettings(parsed);
        EXPECT_EQ(read.command, settings.command);
        EXPECT_EQ(read.rules.thresholds, settings.rules.thresholds);
        EXPECT_EQ(read.rules.range, range);
    }
    // The key itself must be missing, which a null value would not satisfy.
    EXPECT_FALSE(QJsonDocument::fromJson(batchSettingsDocument(BatchSettings())).object().contains("command"));
}

// One bad member must not spoil its neighbours: in the case with six unusable values, the
// overexposed-mean of 250 is still taken. Names match by exact case, so "Transparent" counts as
// unknown.
TEST(BatchSettings, HostileStoredSettingsFallBackValueByValue)
{
    const struct
    {
        const char *json;
        std::optional<QString> command;
        Thresholds thresholds;
        // Preset so that a case expecting the full range can leave it out.
        LevelRange range = LevelRange::Full;
    } cases[] = {
        {"", std::nullopt, defaultThresholds()},
        {"[1, 2]", std::nullopt, defaultThresholds()},
        {R"({"command": 5, "thresholds": [1, 2, 3]})", std::nullopt, defaultThresholds()},
        {R"({"command": ["rm", "-rf"], "thresholds": "transparent=3"})", std::nullopt, defaultThresholds()},
        {R"({"command": "", "thresholds": null})", std::nullopt, defaultThresholds()},
        {R"({"command": null, "thresholds": {"transparent": "3", "out-of-range": true, "shadows-crushed": null,
            "highlights-clipped": [7], "underexposed-mean": {"v": 1}, "overexposed-mean": 250,
            "Transparent": 9, "bogus": 1}})",
         std::nullopt, defaultsWith({{Threshold::OverexposedMean, 250}})},
        {R"({"command": "x", "command": "y"})", QString("y"), defaultThresholds()},
        {R"({"thresholds": {"transparent": 1e999}})", std::nullopt, defaultThresholds()},
        {R"({"range": "video"})", std::nullopt, defaultThresholds(), LevelRange::Video},
        {R"({"range": "Video"})", std::nullopt, defaultThresholds()},
        {R"({"range": ["video"]})", std::nullopt, defaultThresholds()},
        {R"({"range": 1})", std::nullopt, defaultThresholds()},
        {R"({"range": true})", std::nullopt, defaultThresholds()},
        {R"({"range": {"video": true}})", std::nullopt, defaultThresholds()},
        {R"({"range": "video ", "thresholds": {"out-of-range": 10}})", std::nullopt, defaultThresholds()},
        {"{\"command\": \"finish\\u0000\\u001b[31m\", \"thresholds\": {\"transparent\": -0.0}}",
         QString::fromUtf8("finish\0\x1b[31m", 12), defaultsWith({{Threshold::Transparent, -0.0}})},
    };
    for (const auto &c : cases) {
        // Text that does not parse, or whose top level is an array, gives an empty object here, so
        // those cases end in plain defaults.
        const BatchSettings settings = parseBatchSettings(QJsonDocument::fromJson(c.json).object());
        // The command with control characters is compared over its whole length: 6 letters, a NUL,
        // an escape and 4 more characters make 12, so text cut at the NUL would fail.
        EXPECT_EQ(settings.command, c.command) << c.json;
        EXPECT_EQ(settings.rules.thresholds, c.thresholds) << c.json;
        // A stored out-of-range threshold does not make the range video, unlike one given to
        // summarySettings; in that case "video " with its trailing space does not match either, so
        // full stays.
        EXPECT_EQ(settings.rules.range, c.range) << c.json;
    }
}
} // namespace
