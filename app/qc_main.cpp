/*
 * The same thin entry, for the tool that also writes quality files.
 */
#include "app/tool_main.h"

extern const ToolIdentity kThisTool{"vantrel-qc", JobOutputs::ResultAndQuality, ImageTool::VantrelQc, true};

int main(int argc, char **argv)
{
    return toolMain(argc, argv);
}
