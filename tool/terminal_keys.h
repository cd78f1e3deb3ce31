// Keys read from a terminal, for the programs that play on one
// (tarvonel-play, tarvonel-stream): one at a time, every byte a key, the
// arrows as kLeft and kRight. The terminal's settings are restored on every
// way out (exit, and a signal whose action is still the default when
// keysOneAtATime is called, which first ends a progress line on the screen),
// and set again after a stop and continue.
//
// Threads: all of it from the main thread; wakeUp from any thread.
#ifndef TARVONEL_TOOL_TERMINAL_KEYS_H
#define TARVONEL_TOOL_TERMINAL_KEYS_H

#include <cstdio>

enum Key { kNoKey, kLeft = 256, kRight };

bool isTerminal(FILE* stream);

// Takes the keys one at a time, without echo, from now on.
void keysOneAtATime();
void restoreTerminal();

// Whether a progress line is on `screen` now (so that a signal ends it).
void progressShown(bool shown, FILE* screen = stdout);
// Clears the rest of the line.
extern const char kClearToEnd[];

// A wake-up that readKeys waits for beside the keys (a no-op on Windows).
bool makeWakeUp();
void wakeUp(void* unused);

// The keys typed since the last call, at most `most` into keys, waiting up
// to timeoutMs for the first or for a wake-up; with keys null it waits for
// the wake-up only.
int readKeys(int timeoutMs, int* keys, int most);

#endif
