#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <optional>

#include "common/image_formats.h"
#include "report/flag_rules.h"

// vantrel-report's command line:
//
//   vantrel-report names OUTPUT_TREE
//   vantrel-report relist OUTPUT_TREE NEW_LIST [--keep-outputs]
//   vantrel-report summary OUTPUT_TREE [--threshold NAME=VALUE]... [--fail-on FLAG[,FLAG...]]...
//                          [--range full|video] [--command TEXT]
//   vantrel-report prepare OUTPUT_TREE NAME INPUT_DIR IMAGE [--content] [--run TOKEN]
//   vantrel-report stale OUTPUT_TREE INPUT_DIR [--content]
//   vantrel-report check [--threshold NAME=VALUE]... [--fail-on FLAG[,FLAG...]]... [--range full|video]
//   vantrel-report interrupted OUTPUT_TREE --run TOKEN
//   vantrel-report formats TOOL
//   vantrel-report --version
//
// check only tells whether the options are good, so that a batch can refuse
// a wrong threshold or flag before it runs any job. formats tells the
// suffixes that TOOL (vantrel or vantrel-qc) accepts, so that the batch
// looks for the images the tool will measure. TOKEN names the batch run
// (32 lower-case hex digits) whose jobs interrupted tells (interrupted_jobs.h). --version prints
// "vantrel-report VERSION", the version vantrel-batch tells as its own.
//
// Options may stand anywhere after the mode, as --option VALUE or
// --option=VALUE; "--" ends them, so that a path may start with "-".
struct CommandLine
{
    enum class Mode { Names, Relist, Summary, Prepare, Stale, Check, Formats, Version, Interrupted };
    Mode mode = Mode::Names;
    QList<QByteArray> paths;                 // the mode's paths, raw bytes as given
    bool content = false;                    // --content
    bool keepOutputs = false;                // --keep-outputs
    QList<ThresholdSetting> thresholds;      // --threshold, in the order given
    std::array<bool, kFlagCount> failOn{};   // --fail-on, every list given
    std::optional<LevelRange> range;         // --range, the last given
    std::optional<QString> command;          // --command
    QString run;                             // --run, empty when not given
    ImageTool tool = ImageTool::Vantrel;     // formats' TOOL
};

// The command line from the arguments after the program's name. Returns an
// empty string when they are one, else what is wrong with them (an unknown
// mode or option, an option the mode does not take, a missing value, the
// wrong number of paths, an unknown threshold or flag, a threshold that is
// not a finite number, a range that is neither full nor video, --range full
// with an out-of-range threshold, which would ask for the check it turns
// off, a TOOL that is no tool, a TOKEN that is none, interrupted without
// --run).
QString parseCommandLine(const QList<QByteArray> &arguments, CommandLine *line);

// The usage lines, without a trailing line end.
QString usageText();
