// The program's entry, the system's own: it hands the command line's
// arguments to the tool in UTF-8 (on Windows turned from UTF-16 once, as
// the C runtime split them) and ends the process with what the tool gives.
#pragma once

// The tool's body, in the driver.
int runTool(int argc, char** argv);
