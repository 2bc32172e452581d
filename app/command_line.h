#pragma once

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

// Runs the job that the command line names and returns the process exit
// status; a refused command line returns 1 without touching any file.
int parseAndRun(const QStringList &arguments, JobOutputs outputs = JobOutputs::Result,
                const ThreadBudget &threads = currentThreadBudget());
