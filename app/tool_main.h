#pragma once

#include "app/run_job.h"
#include "common/image_formats.h"

// What sets one of the two executables apart. Each main file defines its
// own with a constant initialiser, so that it is there before any library
// starts (tool_main.cpp reads it from the pre-initialisation array).
struct ToolIdentity
{
    const char *name;
    JobOutputs outputs;              // the files a run writes
    ImageTool formats;               // the images it accepts
    bool answersInformationRequests; // --version and --help (vantrel prints nothing, ever)
};
extern const ToolIdentity kThisTool;

// The whole process of vantrel and vantrel-qc: settles the environment and
// the process's limits, starts Qt, runs the command line and returns the
// exit status; or, for a tool that answers them, prints what --version or
// --help asks for. Each executable links this file itself: it also silences
// the standard streams before any library starts.
int toolMain(int argc, char **argv);
