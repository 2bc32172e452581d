#pragma once

#include <QString>
#include <QStringList>

#include "batch/lists.h"

// The jobs that a batch run ended itself when it stopped (on its signal, or
// by GNU parallel's --halt now): GNU parallel's job log gains a line for
// every job that ends on its own and none for a job it kills, so such a job
// is one the run started (its source.json names the run) whose end the log
// does not tell. Each is told in its source.json ("interrupted"), so that
// the summary shows it as interrupted, not as a job that failed; the
// finishing command measures it again, as it has no result document.
struct CutJobs
{
    qsizetype interrupted = 0; // started by the run, ended before their document, now told so
    qsizetype finished = 0;    // started by the run, whose document was written though the log has no line
    QStringList failures;      // the source.json files that could not be written, with why
};

// Looks at the output directories of names (the jobs of the run that the
// job log does not tell as ended; a name the batch would not give is passed
// over) below the open tree, each reached without following a link. A
// directory whose source.json names the run `run` (isRunToken) and holds no
// result.json gets its source.json again with "interrupted"; one with a
// result document beside it counts as finished. Anything else (no
// source.json, that of another run or of another shape) is left as it is.
CutJobs markInterruptedJobs(int treeFd, const QString &treePath, const NulList &names, const QString &run);
