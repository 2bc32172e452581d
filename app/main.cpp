/*
 * Defines the identity of vantrel and leaves the whole run to toolMain.
 */
#include "app/tool_main.h"

extern const ToolIdentity kThisTool{"vantrel", JobOutputs::Result, ImageTool::Vantrel, false};

int main(int argc, char **argv)
{
    return toolMain(argc, argv);
}
