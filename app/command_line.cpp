#include "app/command_line.h"

#include "app/run_job.h"

namespace {

constexpr quint32 kDeadlineMs = 20000;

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
    const QStringList items = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    ScopeSet scopes;
    for (const QString &item : items) {
        const std::optional<ScopeKind> kind = scopeNamed(item.trimmed().toLower());
        if (!kind)
            return std::nullopt;
        scopes.insert(*kind);
    }
    if (scopes.isEmpty() || scopes.size() != items.size())
        return std::nullopt;
    return scopes;
}

struct PathOption
{
    QString value;
    bool given = false;
};

} // namespace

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
        const QString &name = arguments.at(i);
        if (i + 1 >= arguments.size())
            return std::nullopt;
        const QString &value = arguments.at(i + 1);

        if (name == QLatin1String("--scopes")) {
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
        PathOption *option = nullptr;
        if (name == QLatin1String("--input"))
            option = &input;
        else if (name == QLatin1String("--output"))
            option = &output;
        else if (name == QLatin1String("--output-dir"))
            option = &outputDir;
        if (!option || option->given)
            return std::nullopt;
        option->value = value;
        option->given = true;
    }

    if (!input.given || !output.given || !outputDir.given)
        return std::nullopt;
    return JobRequest{input.value, output.value, outputDir.value, scopes};
}

int parseAndRun(const QStringList &arguments, JobOutputs outputs, const ThreadBudget &threads)
{
    const std::optional<JobRequest> request = parseCommandLine(arguments);
    if (!request)
        return 1;
    return runJob(request->inputPath, request->outputPath, request->outputDir, request->scopes, kDeadlineMs,
                  outputs, threads);
}
