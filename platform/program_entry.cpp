/*
 * Starts the program by passing main's arguments unchanged to runTool.
 */
#include "platform/program_entry.h"

int main(int argc, char** argv)
{
    return runTool(argc, argv);
}
