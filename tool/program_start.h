// What every program does before anything else.
#ifndef TARVONEL_TOOL_PROGRAM_START_H
#define TARVONEL_TOOL_PROGRAM_START_H

// Makes the process safe to run however it was started:
//   - a closed standard descriptor (0, 1 or 2) is opened on the null device,
//     so that no file opened later takes its number and receives the console
//     text meant for it;
//   - SIGXFSZ is ignored, so that a write past a file-size limit fails with an
//     error the program reports (and cleans up after) instead of killing it.
void startProgram();

#endif
