/*
 * Checks how an argument list becomes a request and how a malformed one is refused. After the
 * program name, a list is read as pairs of option name and value, in any order, with no option
 * repeated and only --scopes left out at will. A refused list must give an empty optional from the
 * parser and exit status 1 from the run.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

// The first element stands for the program name, so the cases list only what follows it.
QStringList withTool(const QStringList &arguments)
{
    return QStringList{"vantrel"} + arguments;
}

// This list is complete by itself, so a case that appends to it is refused for the addition alone.
const QStringList kRequired = {"--input", "in.png", "--output", "out/result", "--output-dir", "out"};

struct Refusal
{
    const char *what;
    QStringList arguments;
};

TEST(CommandLine, RefusesEveryMalformedList)
{
    // In the case "value read as option name", --input takes --output as its value, which leaves
    // r.json where an option name is expected.
    const Refusal refusals[] = {
        {"no arguments", {}},
        {"option without value", {"--input", "in.png", "--output", "r", "--output-dir"}},
        {"empty value", {"--input", "", "--output", "r", "--output-dir", "out"}},
        {"empty value of an unknown option", {"--colour", "", "--input", "a", "--output", "r", "--output-dir", "o"}},
        {"unknown option", kRequired + QStringList{"--colour", "red"}},
        {"capitalised option", {"--INPUT", "in.png", "--output", "r", "--output-dir", "out"}},
        {"single dash", {"-input", "in.png", "--output", "r", "--output-dir", "out"}},
        {"positional word", QStringList{"photo.png"} + kRequired},
        {"input twice with equal values", kRequired + QStringList{"--input", "in.png"}},
        {"output-dir twice", kRequired + QStringList{"--output-dir", "out"}},
        {"missing input", {"--output", "r", "--output-dir", "out"}},
        {"missing output", {"--input", "in.png", "--output-dir", "out"}},
        {"missing output-dir", {"--input", "in.png", "--output", "r"}},
        {"value read as option name", {"--input", "--output", "r.json", "--output-dir", "out"}},
        {"scopes twice", kRequired + QStringList{"--scopes", "waveform", "--scopes", "waveform"}},
        {"scopes empty", kRequired + QStringList{"--scopes", ""}},
        {"scopes single comma", kRequired + QStringList{"--scopes", ","}},
        {"scopes blank item", kRequired + QStringList{"--scopes", "waveform, ,histogram"}},
        {"scope named twice", kRequired + QStringList{"--scopes", "histogram,HISTOGRAM "}},
        {"scope abbreviation", kRequired + QStringList{"--scopes", "hist"}},
        {"scope plural", kRequired + QStringList{"--scopes", "waveforms"}},
        {"scope outside the table", kRequired + QStringList{"--scopes", "parade"}},
        {"scopes without value", kRequired + QStringList{"--scopes"}},
    };
    for (const Refusal &refusal : refusals) {
        EXPECT_FALSE(parseCommandLine(withTool(refusal.arguments)).has_value()) << refusal.what;
        EXPECT_EQ(parseAndRun(withTool(refusal.arguments)), 1) << refusal.what;
    }
}

TEST(CommandLine, AcceptsOptionsInAnyOrderWithAllScopes)
{
    const auto request =
        parseCommandLine(withTool({"--output-dir", "out", "--output", "--input", "--input", "in.png"}));
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->inputPath, "in.png");
    EXPECT_EQ(request->outputPath, "--input");
    EXPECT_EQ(request->outputDir, "out");
    EXPECT_EQ(request->scopes, allScopes());
}

TEST(CommandLine, ScopeNamesAreTrimmedLowerCasedAndUnordered)
{
    struct Case
    {
        QString value;
        ScopeSet expected;
    };
    // Empty items between commas are skipped, so ",,vectorscope," names one scope. The refusals
    // above mark the limits: a lone comma names none, and an item holding just a space is not
    // skipped.
    const Case cases[] = {
        {" Waveform , HISTOGRAM", {ScopeKind::Waveform, ScopeKind::Histogram}},
        {",,vectorscope,", {ScopeKind::Vectorscope}},
        {"vectorscope,histogram,waveform", allScopes()},
    };
    for (const Case &c : cases) {
        const auto request = parseCommandLine(withTool(kRequired + QStringList{"--scopes", c.value}));
        // An empty optional must not be dereferenced below, so a refusal here ends the test.
        ASSERT_TRUE(request.has_value()) << c.value.toStdString();
        EXPECT_EQ(request->scopes, c.expected) << c.value.toStdString();
    }
}

} // namespace
