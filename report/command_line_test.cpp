/*
 * Tests parseCommandLine from both sides: lines that must be accepted, with the fields they fill,
 * and lines that must be refused. A last test pins the wording of the messages about a wrong count
 * of operands. Success is an empty returned text, so the accepted lines are asserted against ""
 * before their fields are looked at.
 */
#include "report/command_line.h"

#include <gtest/gtest.h>

namespace {
using Mode = CommandLine::Mode;

// Empty parts are dropped, so "" gives no arguments at all. An argument that holds a space or
// bytes outside UTF-8 cannot be written this way; those cases spell out their list.
QList<QByteArray> words(const QString &text)
{
    QList<QByteArray> list;
    for (const QString &word : text.split(' ', Qt::SkipEmptyParts))
        list.append(word.toUtf8());
    return list;
}

TEST(CommandLine, EachModeTakesItsPathsAndOptions)
{
    // One object serves all the parses below, so the test also relies on parseCommandLine
    // resetting it each time.
    CommandLine line;
    // Mixes the two spellings of an option. The second '=' in --threshold=out-of-range=2.5 has to
    // stay in the value.
    ASSERT_EQ(parseCommandLine(words("summary out --threshold transparent=1 --fail-on=problem "
                                     "--threshold=out-of-range=2.5 --fail-on underexposed,transparent"),
                               &line),
              "");
    EXPECT_EQ(line.mode, Mode::Summary);
    EXPECT_EQ(line.paths, QList<QByteArray>{"out"});
    ASSERT_EQ(line.thresholds.size(), 2);
    EXPECT_EQ(line.thresholds[0].threshold, Threshold::Transparent);
    EXPECT_EQ(line.thresholds[1].threshold, Threshold::OutOfRange);
    EXPECT_EQ(line.thresholds[1].value, 2.5);
    // Positions follow Flag: 0 is problem from the first list, 2 and 7 are underexposed and
    // transparent from the second, so both lists count.
    EXPECT_EQ(line.failOn,
              (std::array<bool, kFlagCount>{true, false, true, false, false, false, false, true, false, false}));
    EXPECT_EQ(line.command, std::nullopt);
    EXPECT_EQ(line.range, std::nullopt);

    ASSERT_EQ(parseCommandLine(words("summary out --range video --fail-on not-srgb,padded-depth"), &line), "");
    EXPECT_EQ(line.range, LevelRange::Video);
    EXPECT_TRUE(line.failOn[std::size_t(Flag::NotSrgb)] && line.failOn[std::size_t(Flag::PaddedDepth)]);
    // The operand stands between two options, and the later range replaces the earlier one.
    ASSERT_EQ(parseCommandLine(words("summary --range=video out --range=full"), &line), "");
    EXPECT_EQ(line.range, LevelRange::Full) << "the last one given";
    // The counterpart of the clash with --range full: with video, a threshold for out-of-range is
    // welcome.
    ASSERT_EQ(parseCommandLine(words("check --range video --threshold out-of-range=2"), &line), "");
    EXPECT_EQ(line.range, LevelRange::Video);

    // The command is one argument with spaces, and the --update inside it must not be read as an
    // option.
    ASSERT_EQ(parseCommandLine({"summary", "--command", "vantrel-batch --update 'a b' c", "out"}, &line), "");
    EXPECT_EQ(line.command, QString("vantrel-batch --update 'a b' c"));
    EXPECT_EQ(line.paths, QList<QByteArray>{"out"});
    // Nothing after '=' is still a value: command holds an empty text here, where it was nullopt
    // without the option.
    ASSERT_EQ(parseCommandLine({"summary", "out", "--command="}, &line), "");
    EXPECT_EQ(line.command, QString(""));

    // The byte e9 alone is not valid UTF-8, so the last path would come back changed if it were
    // decoded. The %E9 in the name is plain text and stays as it is.
    ASSERT_EQ(parseCommandLine({"prepare", "out", "caf%E9.png", "--content", "in", "caf\xe9.png"}, &line), "");
    EXPECT_EQ(line.mode, Mode::Prepare);
    EXPECT_EQ(line.paths, (QList<QByteArray>{"out", "caf%E9.png", "in", "caf\xe9.png"}));
    EXPECT_TRUE(line.content);

    ASSERT_EQ(parseCommandLine(words("relist out .images.list.Ab12Cd --keep-outputs"), &line), "");
    EXPECT_EQ(line.mode, Mode::Relist);
    EXPECT_EQ(line.paths, (QList<QByteArray>{"out", ".images.list.Ab12Cd"}));
    EXPECT_TRUE(line.keepOutputs);

    // Without "--" the word -in would be looked up as an option and refused.
    ASSERT_EQ(parseCommandLine({"stale", "out", "--", "-in"}, &line), "");
    EXPECT_EQ(line.mode, Mode::Stale);
    EXPECT_EQ(line.paths, (QList<QByteArray>{"out", "-in"}));
    EXPECT_FALSE(line.content);

    ASSERT_EQ(parseCommandLine(words("names out"), &line), "");
    EXPECT_EQ(line.mode, Mode::Names);

    ASSERT_EQ(parseCommandLine(words("check --threshold transparent=1 --fail-on problem"), &line), "");
    EXPECT_EQ(line.mode, Mode::Check);
    EXPECT_EQ(line.paths, QList<QByteArray>{});
    ASSERT_EQ(parseCommandLine(words("check"), &line), "");

    ASSERT_EQ(parseCommandLine(words("formats vantrel-qc"), &line), "");
    EXPECT_EQ(line.mode, Mode::Formats);
    EXPECT_EQ(line.tool, ImageTool::VantrelQc);
    // The tool is read from the operands after the loop, so "--" may stand before it.
    ASSERT_EQ(parseCommandLine(words("formats -- vantrel"), &line), "");
    EXPECT_EQ(line.tool, ImageTool::Vantrel);

    ASSERT_EQ(parseCommandLine(words("--version"), &line), "");
    EXPECT_EQ(line.mode, Mode::Version);

    ASSERT_EQ(parseCommandLine(words("interrupted out --run 0123456789abcdef0123456789abcdef"), &line), "");
    EXPECT_EQ(line.mode, Mode::Interrupted);
    EXPECT_EQ(line.paths, QList<QByteArray>{"out"});
    EXPECT_EQ(line.run, "0123456789abcdef0123456789abcdef");
    ASSERT_EQ(parseCommandLine(words("prepare a b c d --run=0123456789abcdef0123456789abcdef"), &line), "");
    EXPECT_EQ(line.run, "0123456789abcdef0123456789abcdef");
    // The parse before this one set run, so an empty run shows the reset.
    ASSERT_EQ(parseCommandLine(words("prepare a b c d"), &line), "");
    EXPECT_EQ(line.run, "");
}

TEST(CommandLine, WrongCommandLinesAreRefused)
{
    // Several entries miss an accepted line by one detail: Vantrel and Video by a capital,
    // -version by a dash, one token by upper-case digits. "problem," ends in an empty flag name.
    // The clash of --range full with an out-of-range threshold appears in both orders, as the
    // answer must not depend on which comes first.
    for (const char *text : {
             "", "report out", "names", "names a b", "names out --content", "summary", "summary a b",
             "summary out --threshold", "summary out --threshold bogus=1", "summary out --threshold transparent=x",
             "summary out --threshold transparent=inf", "summary out --fail-on", "summary out --fail-on bogus",
             "summary out --fail-on problem,", "summary out --command", "summary out --content", "summary out --thresholds a=1",
             "source a b", "prepare a b c", "prepare a b c d e", "prepare a b c d --content=yes",
             "prepare a b c d --keep-outputs", "relist a", "relist a b --content", "relist a b --keep-outputs=1",
             "stale a", "stale a b --fail-on problem", "stale a b -x",
             "check out", "check --fail-on blurry", "check --threshold exposure=3", "check --command x",
             "formats", "formats gimp", "formats Vantrel", "formats vantrel vantrel-qc", "formats vantrel --content",
             "--version out", "--version --content", "version", "-version",
             "interrupted out", "interrupted --run 0123456789abcdef0123456789abcdef",
             "interrupted out --run 0123456789ABCDEF0123456789ABCDEF", "interrupted out --run 0123",
             "summary out --run 0123456789abcdef0123456789abcdef", "prepare a b c d --run",
             "summary out --range", "summary out --range limited", "summary out --range Video", "summary out --range=",
             "check --range full --threshold out-of-range=5", "summary out --threshold=out-of-range=5 --range=full",
             "names out --range video", "stale a b --range full", "formats vantrel --range video",
         }) {
        CommandLine line;
        // Any message will do here, and the text is printed to tell which entry was accepted by
        // mistake.
        EXPECT_NE(parseCommandLine(words(text), &line), "") << text;
    }
}
// The count of a mode's arguments names what they are.
TEST(CommandLine, AWrongCountSaysWhatTheModeTakes)
{
    // Only a count of exactly one is put in words, so 0 takes the plural, as in "0 paths".
    // "formats gimp" has the right count, and its message comes from the tool lookup behind the
    // count check.
    const struct
    {
        const char *text;
        const char *why;
    } cases[] = {
        {"names", "names takes one path, not 0"},
        {"stale a", "stale takes 2 paths, not 1"},
        {"prepare a b c d e", "prepare takes 4 paths, not 5"},
        {"check out", "check takes 0 paths, not 1"},
        {"formats", "formats takes one tool, not 0"},
        {"formats vantrel vantrel-qc", "formats takes one tool, not 2"},
        {"formats gimp", "formats takes vantrel or vantrel-qc, not gimp"},
    };
    for (const auto &c : cases) {
        CommandLine line;
        EXPECT_EQ(parseCommandLine(words(c.text), &line), c.why) << c.text;
    }
}
} // namespace
