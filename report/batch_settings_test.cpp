/*
 * Checks how batch settings are combined, written and read back. The first test covers which
 * settings a summary starts from, the second sends settings through the JSON document and back,
 * and the third feeds the parser malformed documents. Expected thresholds are built as the
 * defaults plus a few changes, so a value that strays from its default without being listed fails
 * the comparison.
 */
#include "report/batch_settings.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {
Thresholds defaultsWith(std::initializer_list<std::pair<Threshold, double>> changes)
{
    Thresholds thresholds = defaultThresholds();
    for (const auto &[threshold, value] : changes)
        thresholds[std::size_t(threshold)] = value;
    return thresholds;
}

TEST(BatchSettings, GivenCommandStartsFromTheDefaultsElseFromWhatIsStored)
{
    // The stored transparent value of 1 is given nowhere below, so it shows which base was used:
    // it must vanish when a command is given and survive when none is.
    const BatchSettings stored{QString("vantrel-batch --update a b"),
                               defaultsWith({{Threshold::Transparent, 1}, {Threshold::OutOfRange, 20}})};
    // OutOfRange is given twice, around another threshold, to pin that the last value, 12, wins
    // over both 15 and the stored 20.
    const QList<ThresholdSetting> given = {{Threshold::OutOfRange, 15}, {Threshold::UnderexposedMean, 30},
                                           {Threshold::OutOfRange, 12}};

    const BatchSettings started = summarySettings(QString("vantrel-batch --update c d"), given, stored);
    EXPECT_EQ(started.command, QString("vantrel-batch --update c d"));
    EXPECT_EQ(started.thresholds, defaultsWith({{Threshold::OutOfRange, 12}, {Threshold::UnderexposedMean, 30}}));

    const BatchSettings reported = summarySettings(std::nullopt, given, stored);
    EXPECT_EQ(reported.command, stored.command);
    EXPECT_EQ(reported.thresholds, defaultsWith({{Threshold::Transparent, 1}, {Threshold::OutOfRange, 12},
                                                 {Threshold::UnderexposedMean, 30}}));

    EXPECT_EQ(summarySettings(std::nullopt, {}, stored).thresholds, stored.thresholds);
    EXPECT_EQ(summarySettings(std::nullopt, {}, BatchSettings()).command, std::nullopt);
}

TEST(BatchSettings, StoredSettingsReadBack)
{
    // 0.125 is exact in binary, so the equality below tests the round trip and not rounding; -2
    // shows that negative values are kept. The command carries quotes and spaces.
    const BatchSettings settings{QString("vantrel-batch --update 'in dir' out"),
                                 defaultsWith({{Threshold::OverexposedP01, 0.125}, {Threshold::ShadowsCrushed, -2}})};
    const QByteArray document = batchSettingsDocument(settings);
    const QJsonObject parsed = QJsonDocument::fromJson(document).object();
    EXPECT_EQ(parsed["thresholds"].toObject().keys().size(), qsizetype(kThresholdCount));
    const BatchSettings read = parseBatchSettings(parsed);
    EXPECT_EQ(read.command, settings.command);
    EXPECT_EQ(read.thresholds, settings.thresholds);
    // Without a command the member is left out altogether, not written as null or as an empty
    // string.
    EXPECT_FALSE(QJsonDocument::fromJson(batchSettingsDocument(BatchSettings())).object().contains("command"));
}

TEST(BatchSettings, HostileStoredSettingsFallBackValueByValue)
{
    // The cases range from text that is no JSON object to single members of the wrong type. In the
    // long one, overexposed-mean alone has a known name and a number, so it alone changes;
    // "Transparent" fails on its capital. For 1e999, which no double can hold, the default must
    // stand. The explicit length 12 keeps the NUL inside the expected command.
    const struct
    {
        const char *json;
        std::optional<QString> command;
        Thresholds thresholds;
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
        {"{\"command\": \"finish\\u0000\\u001b[31m\", \"thresholds\": {\"transparent\": -0.0}}",
         QString::fromUtf8("finish\0\x1b[31m", 12), defaultsWith({{Threshold::Transparent, -0.0}})},
    };
    for (const auto &c : cases) {
        // Text that does not parse gives a null document, whose object() is empty, so such cases
        // reach the parser as an object without members.
        const BatchSettings settings = parseBatchSettings(QJsonDocument::fromJson(c.json).object());
        EXPECT_EQ(settings.command, c.command) << c.json;
        EXPECT_EQ(settings.thresholds, c.thresholds) << c.json;
    }
}
} // namespace
