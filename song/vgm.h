// VGM files whose only chip is one AY-3-8910-family chip: read, checked, and
// played as a song its log makes (song/program_run.h): 50 Hz periods, each
// from the registers the log left before it, with the log's writes at their
// samples.
//
// Reading, once, at the load: the header (the AY fields exist from 1.51;
// fields at or past the data's start read as 0), every other chip's clock
// (any set refuses the file, naming the chip), the GD3 tag, then every
// command from the data's start to 0x66 or the end, each skipped by its
// documented length where it is not the AY's, the writes kept with their
// sample. Every offset and length is checked against the file before it is
// followed; the first check that fails refuses the file with its reason.
#ifndef TARVONEL_SONG_VGM_H
#define TARVONEL_SONG_VGM_H

#include <cstddef>
#include <cstdint>

#include "song/load_error.h"

class SongInput;
struct SongValue;

// True when the bytes start as a VGM file does ("Vgm ").
bool isVgm(const uint8_t* data, size_t size);

// The load's decoder: the song at 50 Hz, or for the converter at the rate
// it asks for (SongValue.wantedRate). A file it refuses gives
// LoadError::namedRefusal, with SongValue.refusal naming what it found.
LoadError decodeVgm(SongInput& input, SongValue& song);

#endif
