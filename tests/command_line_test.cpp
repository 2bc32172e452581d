/*
 * Feeds argument lists to the command line parser and compares the request it returns, or its
 * refusal, with what each list should give. Most lists are a complete run with one thing changed,
 * so that the change alone decides the outcome. Questions about the tool go through a separate
 * function that takes a raw argc and argv, and the usage text is held against the options,
 * suffixes and scope words the code itself accepts.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Puts a program name in front, as argv has one, so the cases can list only what a user would type
// after it.
QStringList withTool(const QStringList &arguments)
{
    return QStringList{"vantrel"} + arguments;
}

// The smallest list that makes a run. Cases append to it, so an appended "--input" is a duplicate
// and an appended "--scopes" is the first of its kind.
const QStringList kRequired = {"--input", "in.png", "--output", "out/result", "--output-dir", "out"};

struct Refusal
{
    const char *what;
    QStringList arguments;
};

TEST(CommandLine, RefusesEveryMalformedList)
{
    // An option takes the next word as its value whatever it looks like. In "value read as option
    // name", "--input" therefore takes "--output", and "r.json" is left where an option name is
    // due. Scope words are compared after trimming and lower-casing, which makes
    // "histogram,HISTOGRAM " a repeat.
    const Refusal refusals[] = {
        {"no arguments", {}},
        {"option without value", {"--input", "in.png", "--output", "r", "--output-dir"}},
        {"empty value", {"--input", "", "--output", "r", "--output-dir", "out"}},
        {"empty value of an unknown option", {"--colour", "", "--input", "a", "--output", "r", "--output-dir", "o"}},
        {"unknown option", kRequired + QStringList{"--colour", "red"}},
        {"capitalised option", {"--INPUT", "in.png", "--output", "r", "--output-dir", "out"}},
        {"single dash", {"-input", "in.png", "--output", "r", "--output-dir", "out"}},
        {"positional word", QStringList{"photo.png"} + kRequired},
        {"a question about the tool is no run", {"--version"}},
        {"help is no run", {"--help"}},
        {"help beside a run", kRequired + QStringList{"--help"}},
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
        // A refusal has to show in both entry points: no request from the parser, and exit status
        // 1 from the function that would go on to run it.
        EXPECT_FALSE(parseCommandLine(withTool(refusal.arguments)).has_value()) << refusal.what;
        EXPECT_EQ(parseAndRun(withTool(refusal.arguments)), 1) << refusal.what;
    }
}

TEST(CommandLine, AcceptsOptionsInAnyOrderWithAllScopes)
{
    // Here "--output" takes the first "--input" as its value, so the second one is the only input
    // option and no duplicate. With no "--scopes" given, all scopes are asked for.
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
    // Empty items between commas are dropped as long as a name remains, so ",,vectorscope," is
    // accepted although "," alone is refused. An item of blanks is not empty in this sense and is
    // refused in the table further up.
    const Case cases[] = {
        {" Waveform , HISTOGRAM", {ScopeKind::Waveform, ScopeKind::Histogram}},
        {",,vectorscope,", {ScopeKind::Vectorscope}},
        {"vectorscope,histogram,waveform", allScopes()},
    };
    for (const Case &c : cases) {
        const auto request = parseCommandLine(withTool(kRequired + QStringList{"--scopes", c.value}));
        ASSERT_TRUE(request.has_value()) << c.value.toStdString();
        EXPECT_EQ(request->scopes, c.expected) << c.value.toStdString();
    }
}

// Only "--version" or "--help" standing alone asks about the tool: beside
// anything else it is a word the run's command line refuses.
TEST(CommandLine, AsksAboutTheToolOnlyAlone)
{
    const struct
    {
        std::vector<const char *> argv;
        InformationRequest request;
    } cases[] = {
        {{"vantrel-qc", "--version"}, InformationRequest::Version},
        {{"vantrel-qc", "--help"}, InformationRequest::Help},
        {{"vantrel-qc"}, InformationRequest::None},
        {{"vantrel-qc", "--version", "--help"}, InformationRequest::None},
        {{"vantrel-qc", "--help", "--input", "in.png"}, InformationRequest::None},
        {{"vantrel-qc", "--input", "--version"}, InformationRequest::None},
        {{"vantrel-qc", "-version"}, InformationRequest::None},
        {{"vantrel-qc", "--VERSION"}, InformationRequest::None},
        {{"vantrel-qc", "--version="}, InformationRequest::None},
        {{"vantrel-qc", "-h"}, InformationRequest::None},
    };
    for (const auto &c : cases) {
        // The case is const, so a copy takes the closing null pointer that a real argv ends with.
        // The count still comes from the case and leaves the null out: "vantrel-qc --version"
        // passes 2 with three pointers behind it.
        std::vector<const char *> argv = c.argv;
        argv.push_back(nullptr);
        EXPECT_EQ(informationRequest(int(c.argv.size()), argv.data()), c.request)
            << QStringList(c.argv.begin(), c.argv.end()).join(' ').toStdString();
    }
}

// The usage names every option a run accepts with the name of its value,
// the suffixes the tool takes and every scope word, so that the text cannot
// fall behind what the command line accepts.
TEST(CommandLine, UsageTellsEveryOptionTheRunAccepts)
{
    const QString usage = usageText("vantrel-qc", ImageTool::VantrelQc);
    EXPECT_TRUE(usage.startsWith("usage: vantrel-qc --input IMAGE --output RESULT --output-dir DIR [--scopes LIST]\n"))
        << usage.toStdString();
    // Parsing this list first proves that its options are real ones; the loop then steps by two to
    // visit the names and skip their values.
    const QStringList accepted = {"--input", "a.png", "--output", "r", "--output-dir", "o", "--scopes", "waveform"};
    ASSERT_TRUE(parseCommandLine(withTool(accepted)).has_value());
    // The trailing space matters: without it, "--output" would be found in the entry for
    // "--output-dir" even if its own were gone.
    for (qsizetype i = 0; i < accepted.size(); i += 2)
        EXPECT_TRUE(usage.contains("  " + accepted[i] + " ")) << accepted[i].toStdString();
    // The comma or space after the suffix keeps a short one from being found inside a longer one,
    // as "tif" is in "tiff".
    for (const QString &suffix : acceptedSuffixes(ImageTool::VantrelQc))
        EXPECT_TRUE(usage.contains("." + suffix + ",") || usage.contains("." + suffix + " ")) << suffix.toStdString();
    for (const ScopeName &scope : kScopeNames)
        EXPECT_TRUE(usage.contains(QString(scope.word))) << std::string(scope.word.data(), std::size_t(scope.word.size()));
    for (const QString &question : QStringList{"--version", "--help"}) {
        // Each question needs a synopsis line, indented by the seven characters of "usage: " so
        // that it lines up with the first, and an entry of its own in the list of options.
        EXPECT_TRUE(usage.contains("\n       vantrel-qc " + question + "\n")) << question.toStdString();
        EXPECT_TRUE(usage.contains("  " + question + " ")) << question.toStdString();
    }
    for (const QString &line : usage.split('\n'))
        EXPECT_LE(line.size(), 80) << line.toStdString();
}

} // namespace
