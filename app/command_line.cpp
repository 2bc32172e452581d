/*
 * Turns the command line into a job, and answers --version and --help on standard output. The
 * table kJobOptions serves both the parser and the usage text, so an option's name is written
 * once. parseAndRun() starts a job only when parseCommandLine() returns a complete request.
 * informationRequest() works on the raw argv instead, and answerInformationRequest() prints what
 * it recognised.
 */
#include "app/command_line.h"

#include "app/run_job.h"
#include "common/version.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr quint32 kDeadlineMs = 20000;

// "a, b or c" (with the conjunction given).
QString wordList(const QStringList &words, const QString &conjunction)
{
    // An empty list has no last(), and a single word takes no conjunction, so both leave here.
    if (words.size() < 2)
        return words.join(QString());
    return words.mid(0, words.size() - 1).join(QStringLiteral(", ")) + QLatin1Char(' ') + conjunction
        + QLatin1Char(' ') + words.last();
}

// The text in lines of at most `width` characters after the indent, broken
// between words; every line but the first indented.
QString filled(const QString &text, qsizetype indent, qsizetype width)
{
    QString lines, line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the joining space. Only a line that already holds a word is broken, so a word
        // longer than width stays whole on a line of its own.
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines += line + QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    return lines + line;
}

// The options of a run, in the order the usage shows them: the parser
// knows an option by its row, and the usage tells each from its row.
enum class JobOption { Input, Output, OutputDir, Scopes };

struct JobOptionEntry
{
    JobOption option;
    const char *name;
    const char *value; // the value's name in the usage
    // Read only by the usage, which brackets optional entries. parseCommandLine() tests for the
    // three paths itself, so a new required option needs a check there too.
    bool required;
    // A function and not a fixed string, because the text can depend on the tool and is put
    // together from the suffix and scope tables.
    QString (*meaning)(ImageTool tool);
};

const JobOptionEntry kJobOptions[] = {
    {JobOption::Input, "--input", "IMAGE", true,
     [](ImageTool tool) {
         QStringList suffixes;
         for (const QString &suffix : acceptedSuffixes(tool))
             suffixes << QLatin1Char('.') + suffix;
         return QStringLiteral("the image to measure; its name ends in ") + wordList(suffixes, QStringLiteral("or"))
             + QStringLiteral(" (any letter case)");
     }},
    {JobOption::Output, "--output", "RESULT", true,
     [](ImageTool) {
         return QStringLiteral("the result document, inside DIR; .json is appended unless the name ends in it");
     }},
    {JobOption::OutputDir, "--output-dir", "DIR", true,
     [](ImageTool tool) {
         return tool == ImageTool::VantrelQc
                    ? QStringLiteral("an existing directory for the scope images, qc.json and thumbnail.jpg")
                    : QStringLiteral("an existing directory for the scope images");
     }},
    {JobOption::Scopes, "--scopes", "LIST", false,
     [](ImageTool) {
         QStringList words;
         for (const ScopeName &scope : kScopeNames)
             words << QString(scope.word);
         return QStringLiteral("the scopes to draw, a comma-separated subset of ") + wordList(words, QStringLiteral("and"))
             + QStringLiteral(" (default: all)");
     }},
};

// The match is exact and case-sensitive, so "--input=a.png" is unknown. The pointer leads into the
// static table and stays valid; null means no such option.
const JobOptionEntry *jobOptionNamed(const QString &name)
{
    for (const JobOptionEntry &entry : kJobOptions)
        if (name == QLatin1String(entry.name))
            return &entry;
    return nullptr;
}

// Compares the word as given: parseScopes() trims and lowers it first, so a scope word in the
// table has to be lower case to be found.
std::optional<ScopeKind> scopeNamed(const QString &word)
{
    for (const ScopeName &scope : kScopeNames)
        if (word == scope.word)
            return scope.kind;
    return std::nullopt;
}

// Every item must name a scope, and no scope may be named twice.
std::optional<ScopeSet> parseScopes(const QString &value)
{
    // Empty items are dropped, so a doubled or trailing comma is harmless. An item of blanks alone
    // is kept, and fails below because it names no scope.
    const QStringList items = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    ScopeSet scopes;
    for (const QString &item : items) {
        const std::optional<ScopeKind> kind = scopeNamed(item.trimmed().toLower());
        if (!kind)
            return std::nullopt;
        scopes.insert(*kind);
    }
    // A repeated scope leaves the set smaller than the list: the same word twice gives 1 against
    // 2. A value of commas alone ends here with an empty set.
    if (scopes.isEmpty() || scopes.size() != items.size())
        return std::nullopt;
    return scopes;
}

// The flag lets the parser refuse a repeated option and notice a missing one.
struct PathOption
{
    QString value;
    bool given = false;
};

// write() may take only part of the bytes, so the loop goes on from where it stopped. A call
// interrupted by a signal is repeated; any other error, or a count of 0, gives false.
bool writeWhole(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        written += wrote;
    }
    return true;
}

} // namespace

// Reads pairs of name and value from index 1, past the program name. Any broken rule gives
// nullopt, without telling which one it was.
std::optional<JobRequest> parseCommandLine(const QStringList &arguments)
{
    PathOption input;
    PathOption output;
    PathOption outputDir;
    ScopeSet scopes = allScopes();
    bool scopesGiven = false;

    if (arguments.size() < 2)
        return std::nullopt;

    // A value is never examined as an option name.
    for (int i = 1; i < arguments.size(); i += 2) {
        const JobOptionEntry *entry = jobOptionNamed(arguments.at(i));
        // A name without a value ends up here: with "--output" as the last of 4 arguments, i is 3
        // and i + 1 is 4.
        if (i + 1 >= arguments.size() || !entry)
            return std::nullopt;
        const QString &value = arguments.at(i + 1);

        // Handled apart from the paths because its value must parse into a set. Left out, the
        // option keeps the default of all scopes.
        if (entry->option == JobOption::Scopes) {
            if (scopesGiven || value.isEmpty())
                return std::nullopt;
            const std::optional<ScopeSet> chosen = parseScopes(value);
            if (!chosen)
                return std::nullopt;
            scopes = *chosen;
            scopesGiven = true;
            continue;
        }

        if (value.isEmpty())
            return std::nullopt;
        // Scopes has already left through continue, so the last branch means OutputDir. A further
        // JobOption would land there as well unless it is handled before this point.
        PathOption *option = entry->option == JobOption::Input    ? &input
                             : entry->option == JobOption::Output ? &output
                                                                  : &outputDir;
        if (option->given)
            return std::nullopt;
        option->value = value;
        option->given = true;
    }

    if (!input.given || !output.given || !outputDir.given)
        return std::nullopt;
    return JobRequest{input.value, output.value, outputDir.value, scopes};
}

// Counts only as the sole argument after the program name. In "--input --help" argc is 3, so
// "--help" is left to the parser as a value.
InformationRequest informationRequest(int argc, const char *const *argv)
{
    if (argc != 2 || argv[1] == nullptr)
        return InformationRequest::None;
    if (std::strcmp(argv[1], "--version") == 0)
        return InformationRequest::Version;
    if (std::strcmp(argv[1], "--help") == 0)
        return InformationRequest::Help;
    return InformationRequest::None;
}

QString usageText(const QString &toolName, ImageTool tool)
{
    // Meanings start at column 2 + 20 + 1 = 23 and take up to 56 characters, which keeps lines
    // within 79. An option text longer than 20 is not cut and would push its meaning to the right.
    constexpr qsizetype kOptionWidth = 20;
    constexpr qsizetype kMeaningWidth = 56;
    QString synopsis = QStringLiteral("usage: ") + toolName;
    QList<QPair<QString, QString>> rows;
    for (const JobOptionEntry &entry : kJobOptions) {
        const QString option = QLatin1String(entry.name) + QLatin1Char(' ') + QLatin1String(entry.value);
        synopsis += QLatin1Char(' ') + (entry.required ? option : QLatin1Char('[') + option + QLatin1Char(']'));
        rows.append({option, entry.meaning(tool)});
    }
    rows.append({QStringLiteral("--version"), QStringLiteral("print the version and exit")});
    rows.append({QStringLiteral("--help"), QStringLiteral("print this text and exit")});
    // Seven spaces, as wide as "usage: ", line the tool names up.
    const QString again = QStringLiteral("\n       ") + toolName;
    QString text = synopsis + again + QStringLiteral(" --version") + again + QStringLiteral(" --help\n\n");
    for (const auto &row : rows)
        text += QStringLiteral("  ") + row.first.leftJustified(kOptionWidth) + QLatin1Char(' ')
            + filled(row.second, 2 + kOptionWidth + 1, kMeaningWidth) + QLatin1Char('\n');
    text += QStringLiteral("\nEach option of a run is given once, as its name and then its value, in any\n"
                           "order. A run prints nothing: its exit status is 0 when the result document is\n"
                           "written (a problem with the image is reported inside it), 1 otherwise.\n");
    return text;
}

int answerInformationRequest(const QString &toolName, ImageTool tool, InformationRequest request)
{
    // Any request but Version gets the usage, None included, so callers should rule out None
    // first.
    const QString text = request == InformationRequest::Version
                             ? toolName + QLatin1Char(' ') + QLatin1String(kVantrelVersion) + QLatin1Char('\n')
                             : usageText(toolName, tool);
    // Output that could not be written in full turns into exit status 1.
    return writeWhole(STDOUT_FILENO, text.toUtf8()) ? 0 : 1;
}

// Returns the exit status: 1 when the arguments do not parse, with no job started, and otherwise
// what runJob() returns.
int parseAndRun(const QStringList &arguments, JobOutputs outputs, const ThreadBudget &threads)
{
    const std::optional<JobRequest> request = parseCommandLine(arguments);
    if (!request)
        return 1;
    return runJob(request->inputPath, request->outputPath, request->outputDir, request->scopes, kDeadlineMs,
                  outputs, threads);
}
