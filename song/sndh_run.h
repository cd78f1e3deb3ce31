// The run of an SNDH tune on the ST (song/program_run.h): frames made as
// they are asked for, and the machine's moments kept on the way.
//
// State: pos, the periods the machine has run (it stands at the end of
// period pos - 1, at the start of period pos); made, the rows kept (frames
// 0 to made - 1; made >= pos always, for rows are kept only as the machine
// first runs a period); the moments, in frame order, the first at frame 0,
// each taken the first time the machine runs a spacing (10 s of the tune's
// time) past the one before. A moment is the machine's state
// and its RAM as 4 KB pages, each shared with the moment before where it
// did not change. Past 256 moments or 64 MB of pages, every other moment
// is let go and the spacing doubles.
#ifndef TARVONEL_SONG_SNDH_RUN_H
#define TARVONEL_SONG_SNDH_RUN_H

#include <cstdint>

#include "song/program_run.h"

class StMachine;

// A run of the tune on `machine` (whose start routine has returned, the
// rate routine's calls going), stating `frames` frames at rateHz: the run
// owns the machine from then on, and deletes it when memory is exhausted
// (giving null).
ProgramRun* newSndhRun(StMachine* machine, int32_t frames, uint32_t rateHz);

#endif
