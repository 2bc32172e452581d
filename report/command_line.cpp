/*
 * Turns the words after the program's name into a CommandLine with the help of a table of modes.
 * The first word picks a row, and the row says which options may follow and how many operands
 * there must be. The first complaint ends the parse and is returned as text. Checks that depend on
 * several arguments wait until all words are read. After a complaint the CommandLine may be half
 * filled, so its contents count only when the returned text is empty.
 */
#include "report/command_line.h"

#include <QStringList>

#include "batch/source_record.h"

namespace {
using Mode = CommandLine::Mode;

// A row of the mode table. The operand's name stands last and has a default, so a row whose
// operands are paths can stop after its options.
struct ModeEntry
{
    const char *name;
    Mode mode;
    // The exact count, not a minimum: 0 refuses operands altogether.
    int paths;
    // Spelled with their dashes, because they are compared with the argument's text before '='.
    QStringList options;
    const char *operand = "path"; // what the mode's arguments are, for the message that counts them
};

// The table is built on the first call and not changed afterwards, so parseCommandLine can keep a
// pointer to a row once its loop has ended.
const QList<ModeEntry> &modes()
{
    static const QList<ModeEntry> entries = {
        {"names", Mode::Names, 1, {}},
        {"relist", Mode::Relist, 2, {"--keep-outputs"}},
        {"summary", Mode::Summary, 1, {"--threshold", "--fail-on", "--range", "--command"}},
        {"prepare", Mode::Prepare, 4, {"--content", "--run"}},
        {"stale", Mode::Stale, 2, {"--content"}},
        {"check", Mode::Check, 0, {"--threshold", "--fail-on", "--range"}},
        {"formats", Mode::Formats, 1, {}, "tool"},
        {"--version", Mode::Version, 0, {}},
        {"interrupted", Mode::Interrupted, 1, {"--run"}},
    };
    return entries;
}

// Takes the option's value into the command line; an empty string when it
// is good, else why not.
QString takeOption(const QString &option, const QString &value, CommandLine *line)
{
    if (option == QStringLiteral("--threshold")) {
        ThresholdSetting setting{};
        const QString why = parseThreshold(value, &setting);
        if (why.isEmpty())
            line->thresholds.append(setting);
        return why;
    }
    if (option == QStringLiteral("--fail-on")) {
        // An array for this list alone, since parseFlagList overwrites its target. The loop merges
        // it, so "problem" in one --fail-on and "transparent" in the next leave both set. After a
        // refusal it is still all false and merges nothing.
        std::array<bool, kFlagCount> named{};
        const QString why = parseFlagList(value, &named);
        for (std::size_t i = 0; i < kFlagCount; ++i)
            line->failOn[i] = line->failOn[i] || named[i];
        return why;
    }
    if (option == QStringLiteral("--range")) {
        line->range = levelRangeNamed(value);
        return line->range ? QString()
                           : QStringLiteral("--range takes %1, not %2").arg(levelRangeNames().join(" or "), value);
    }
    if (option == QStringLiteral("--run")) {
        if (!isRunToken(value))
            return QStringLiteral("--run takes 32 lower-case hex digits, not %1").arg(value);
        line->run = value;
        return {};
    }
    // Only --command is left here, as the mode's row has been checked and the options without a
    // value are handled by the caller. A new option with a value needs a branch above, or its
    // value would end up in command.
    line->command = value;
    return {};
}

// --range full turns the out-of-range check off, which a threshold for it
// would turn on again: which one is meant cannot be told.
QString rangeClash(const CommandLine &line)
{
    // Without --range the optional is empty and differs from Full, so a threshold for out-of-range
    // given alone is accepted.
    if (line.range != LevelRange::Full)
        return {};
    for (const ThresholdSetting &setting : line.thresholds) {
        if (setting.threshold == Threshold::OutOfRange)
            return QStringLiteral("--range full raises no out-of-range flag, so it takes no --threshold out-of-range; "
                                  "give --range video with it, or leave it out");
    }
    return {};
}
} // namespace

QString usageText()
{
    // Written out by hand, not built from modes(), so a change to the table has to be repeated
    // here.
    return QStringLiteral(
        "usage: vantrel-report names OUTPUT_TREE\n"
        "       vantrel-report relist OUTPUT_TREE NEW_LIST [--keep-outputs]\n"
        "       vantrel-report summary OUTPUT_TREE [--threshold NAME=VALUE]... [--fail-on FLAG[,FLAG...]] "
        "[--range full|video] [--command TEXT]\n"
        "       vantrel-report prepare OUTPUT_TREE NAME INPUT_DIR IMAGE [--content] [--run TOKEN]\n"
        "       vantrel-report stale OUTPUT_TREE INPUT_DIR [--content]\n"
        "       vantrel-report check [--threshold NAME=VALUE]... [--fail-on FLAG[,FLAG...]] [--range full|video]\n"
        "       vantrel-report interrupted OUTPUT_TREE --run TOKEN\n"
        "       vantrel-report formats TOOL\n"
        "       vantrel-report --version");
}

QString parseCommandLine(const QList<QByteArray> &arguments, CommandLine *line)
{
    *line = CommandLine();
    const QString modeName = QString::fromUtf8(arguments.value(0));
    const ModeEntry *chosen = nullptr;
    // --version is found here like the other modes, so it works only as the first word.
    for (const ModeEntry &candidate : modes()) {
        if (modeName == QLatin1String(candidate.name))
            chosen = &candidate;
    }
    if (chosen == nullptr)
        return arguments.isEmpty() ? QStringLiteral("no mode given") : QStringLiteral("unknown mode %1").arg(modeName);
    line->mode = chosen->mode;

    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray &argument = arguments[i];
        if (optionsEnded || !argument.startsWith('-') || argument == "-") {
            // Stored undecoded, because a file name need not be valid UTF-8.
            line->paths.append(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const QString text = QString::fromUtf8(argument);
        // Only the first '=' splits: --threshold=transparent=1 gives the option --threshold and
        // the value transparent=1.
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        const QString option = equals < 0 ? text : text.left(equals);
        if (!chosen->options.contains(option))
            return QStringLiteral("%1 takes no option %2").arg(modeName, option);
        if (option == QStringLiteral("--content") || option == QStringLiteral("--keep-outputs")) {
            if (equals >= 0)
                return QStringLiteral("%1 takes no value").arg(option);
            (option == QStringLiteral("--content") ? line->content : line->keepOutputs) = true;
            continue;
        }
        QString value;
        // The word after the option is taken even if it starts with '-', and ++i keeps the loop
        // from reading it again.
        if (equals >= 0)
            value = text.mid(equals + 1);
        else if (++i < arguments.size())
            value = QString::fromUtf8(arguments[i]);
        else
            return QStringLiteral("%1 needs a value").arg(option);
        const QString why = takeOption(option, value, line);
        if (!why.isEmpty())
            return why;
    }
    // Done after the loop, since --range may come before or after the threshold, and only the last
    // --range counts.
    if (const QString why = rangeClash(*line); !why.isEmpty())
        return why;
    const QString operand = QLatin1String(chosen->operand);
    if (line->paths.size() != chosen->paths)
        return QStringLiteral("%1 takes %2, not %3")
            .arg(modeName,
                 chosen->paths == 1 ? QStringLiteral("one ") + operand : QStringLiteral("%1 %2s").arg(chosen->paths).arg(operand))
            .arg(line->paths.size());
    if (line->mode == Mode::Interrupted && line->run.isEmpty())
        return QStringLiteral("interrupted needs --run");
    if (line->mode == Mode::Formats) {
        // The count check above guarantees that paths[0] exists.
        const std::optional<ImageTool> tool = imageToolNamed(QString::fromUtf8(line->paths[0]));
        if (!tool)
            return QStringLiteral("formats takes vantrel or vantrel-qc, not %1").arg(QString::fromUtf8(line->paths[0]));
        line->tool = *tool;
    }
    return {};
}
