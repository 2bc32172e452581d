/*
 * Checks the counts of a Tally and the exact text made from them. The records are built by hand
 * with a state and flags, so the rules that raise flags play no part. One test runs tables of
 * records through tallyRecords and tallyText, the other looks at the single counts.
 */
#include "report/tally.h"

#include <gtest/gtest.h>

namespace {
// The flags are taken as given, even if they do not suit the state, so each case has to pass the
// ones it means.
ImageRecord record(ImageRecord::State state, QList<Flag> flags = {})
{
    // Inside the function this variable hides the function of the same name.
    ImageRecord record;
    record.state = state;
    // A name that would forge a line of its own: it must never be shown.
    record.path = "evil\nname.png";
    record.flags = std::move(flags);
    return record;
}

using State = ImageRecord::State;

TEST(Tally, LinesCountTheImagesAndSayHowToFinish)
{
    // Five are measured and one of them has no flag, which makes 4 flagged, though their flags add
    // up to 7. The reported problem and the failed job together are 2 problems, but only the
    // failed one appears in the second line.
    const QList<ImageRecord> mixed = {
        record(State::Measured, {Flag::Underexposed, Flag::HighlightsClipped}),
        record(State::Measured, {Flag::HighlightsClipped}),
        record(State::Measured),
        record(State::Measured, {Flag::Transparent, Flag::NotSrgb, Flag::PaddedDepth}),
        record(State::Measured, {Flag::PaddedDepth}),
        record(State::Problem, {Flag::Problem}),
        record(State::Failed, {Flag::Problem}),
        record(State::NotRun, {Flag::NotRun}),
        record(State::NotRun, {Flag::NotRun}),
    };
    const struct
    {
        const char *label;
        QList<ImageRecord> records;
        // No command and an empty one must lead to the same general advice.
        std::optional<QString> command;
        // The whole text with its line ends, so an extra or missing line fails the case. In the
        // last case the command's line feed must come out as the visible characters \x0a, which
        // keeps the text at two lines.
        QString text;
    } cases[] = {
        {"nothing listed", {}, std::nullopt, "0 images: 0 measured, 0 flagged, 0 problems, 0 not run\n"},
        {"one clean image", {record(State::Measured)}, std::nullopt,
         "1 image: 1 measured, 0 flagged, 0 problems, 0 not run\n"},
        {"a finished batch ignores the command", {record(State::Measured), record(State::Problem, {Flag::Problem})},
         QString("vantrel-batch --update in out"), "2 images: 1 measured, 0 flagged, 1 problem, 0 not run\n"},
        {"mixed", mixed, QString("vantrel-batch --update in out"),
         "9 images: 5 measured, 4 flagged (1 underexposed, 2 highlights-clipped, 1 transparent, 1 not-srgb, "
         "2 padded-depth), 2 problems, 2 not run\n"
         "2 images not run and 1 failed; finish the batch with: vantrel-batch --update in out\n"},
        {"one not run", {record(State::NotRun, {Flag::NotRun})}, QString("x"),
         "1 image: 0 measured, 0 flagged, 0 problems, 1 not run\n1 image not run; finish the batch with: x\n"},
        {"failed only", {record(State::Failed, {Flag::Problem}), record(State::Failed, {Flag::Problem})}, QString("x"),
         "2 images: 0 measured, 0 flagged, 2 problems, 0 not run\n2 images failed; finish the batch with: x\n"},
        {"no stored command", {record(State::Failed, {Flag::Problem})}, std::nullopt,
         "1 image: 0 measured, 0 flagged, 1 problem, 0 not run\n1 image failed; finish the batch with vantrel-batch "
         "--update and the batch's input and output directories\n"},
        {"an empty command is none", {record(State::NotRun, {Flag::NotRun})}, QString(""),
         "1 image: 0 measured, 0 flagged, 0 problems, 1 not run\n1 image not run; finish the batch with vantrel-batch "
         "--update and the batch's input and output directories\n"},
        {"interrupted jobs are among those not run",
         {record(State::Interrupted, {Flag::NotRun}), record(State::Interrupted, {Flag::NotRun}),
          record(State::NotRun, {Flag::NotRun}), record(State::Measured)},
         QString("x"),
         "4 images: 1 measured, 0 flagged, 0 problems, 3 not run (2 interrupted)\n"
         "3 images not run (2 interrupted); finish the batch with: x\n"},
        {"interrupted beside a failure",
         {record(State::Interrupted, {Flag::NotRun}), record(State::Failed, {Flag::Problem})}, QString("x"),
         "2 images: 0 measured, 0 flagged, 1 problem, 1 not run (1 interrupted)\n"
         "1 image not run (1 interrupted) and 1 failed; finish the batch with: x\n"},
        {"a stored command cannot forge lines", {record(State::NotRun, {Flag::NotRun})}, QString("x\n\x1b[2Jy"),
         "1 image: 0 measured, 0 flagged, 0 problems, 1 not run\n1 image not run; finish the batch with: "
         "x\\x0a\\x1b[2Jy\n"},
    };
    for (const auto &c : cases) {
        const QString text = tallyText(tallyRecords(c.records), c.command);
        EXPECT_EQ(text, c.text) << c.label;
        // Every record's path contains this word, so finding it would mean that a name had reached
        // the text.
        EXPECT_FALSE(text.contains("evil")) << c.label;
    }
}

TEST(Tally, CountsSplitProblemsFromFailuresAndFlagsOverMeasuredImages)
{
    // One record of each state and a second measured one, so that each count can be told from its
    // neighbours.
    const Tally tally = tallyRecords({record(State::Measured, {Flag::OutOfRange, Flag::ShadowsCrushed}),
                                      record(State::Measured, {Flag::OutOfRange}), record(State::Failed, {Flag::Problem}),
                                      record(State::Problem, {Flag::Problem}), record(State::NotRun, {Flag::NotRun}),
                                      record(State::Interrupted, {Flag::NotRun})});
    EXPECT_EQ(tally.images, 6);
    EXPECT_EQ(tally.measured, 2);
    EXPECT_EQ(tally.flagged, 2);
    // The failed job and the reported problem; failed below is the first of them alone.
    EXPECT_EQ(tally.problems, 2);
    EXPECT_EQ(tally.failed, 1);
    // The interrupted job is included here and counted again on its own.
    EXPECT_EQ(tally.notRun, 2);
    EXPECT_EQ(tally.interrupted, 1);
    // The positions are those of the Flag values: 5 is ShadowsCrushed with one image, 6 is
    // OutOfRange with two. Problem and NotRun stay at 0 although records carry them, because only
    // measured images are counted by flag.
    EXPECT_EQ(tally.flagCounts, (std::array<qsizetype, kFlagCount>{0, 0, 0, 0, 0, 1, 2, 0, 0, 0}));
}
} // namespace
