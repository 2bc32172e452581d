#pragma once

#include "common/image_formats.h"
#include "scopes/scope_set.h"
#include "app/run_job.h"

#include <QString>
#include <QStringList>

#include <optional>

// What an accepted command line asks for.
struct JobRequest
{
    QString inputPath;
    QString outputPath;
    QString outputDir;
    ScopeSet scopes;
};

// Reads "--input", "--output", "--output-dir" (all required) and "--scopes"
// in pairs; element 0 is the tool's own path. No value means the command line
// is refused.
std::optional<JobRequest> parseCommandLine(const QStringList &arguments);

// A command line that asks about the tool rather than for a run: "--version"
// or "--help" as its only argument. Read from the process's own arguments
// without Qt or an allocation, so that it can be asked before any library
// has started.
enum class InformationRequest { None, Version, Help };
InformationRequest informationRequest(int argc, const char *const *argv);

// The usage of the tool called toolName, whose images are those of the
// formats `tool` accepts: every option of a run, then --version and --help.
QString usageText(const QString &toolName, ImageTool tool);

// Writes the answer on standard output ("NAME VERSION", or the usage) and
// returns the exit status: 0, or 1 when it could not be written whole.
int answerInformationRequest(const QString &toolName, ImageTool tool, InformationRequest request);

// Runs the job that the command line names and returns the process exit
// status; a refused command line returns 1 without touching any file.
int parseAndRun(const QStringList &arguments, JobOutputs outputs = JobOutputs::Result,
                const ThreadBudget &threads = currentThreadBudget());
