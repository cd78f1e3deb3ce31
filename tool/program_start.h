// What every program does before anything else, and what its end shares.
#ifndef TARVONEL_TOOL_PROGRAM_START_H
#define TARVONEL_TOOL_PROGRAM_START_H

#include <vector>

// Makes the process safe to run however it was started:
//   - a closed standard descriptor (0, 1 or 2) is opened on the null device,
//     so that no file opened later takes its number and receives the console
//     text meant for it;
//   - SIGXFSZ is ignored, so that a write past a file-size limit fails with an
//     error the program reports (and cleans up after) instead of killing it.
void startProgram();

// The signals whose default action ends the process (on Windows, those the
// C runtime raises that do), so that a program can clean up before any of
// them ends it. SIGXFSZ, which startProgram ignores, is not among them.
const std::vector<int>& endingSignals();

// Flushes standard output and tells whether all of it was written. When it
// was not, says why on standard error as "PROGRAM: error when writing
// standard output: REASON".
bool standardOutputWritten(const char* program);

#endif
