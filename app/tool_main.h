#pragma once

#include "app/run_job.h"

// The whole process of vantrel and vantrel-qc, which differ only in the
// files they write: settles the environment and the process's limits,
// starts Qt, runs the command line and returns the exit status. Each
// executable links this file itself: it also silences the standard streams
// before any library starts.
int toolMain(int argc, char **argv, JobOutputs outputs);
