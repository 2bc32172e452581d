/*
 * Entry point: passes the arguments to toolMain, asking for JobOutputs::Result.
 */
#include "app/tool_main.h"

int main(int argc, char **argv)
{
    return toolMain(argc, argv, JobOutputs::Result);
}
