/*
 * The plain types and constants of the Tarvonel library, which the flat
 * interface (tarvonel.h) and every module of the library share: samples,
 * rates and clocks, song kinds and attributes. Plain C, so that the interface
 * can be used from C as well as from C++.
 */
#ifndef TARVONEL_TYPES_H
#define TARVONEL_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One output sample: signed 16-bit, mono. */
typedef int16_t Sample;

/* Output sample rate of every renderer, in Hz. */
#define REPLAY_RATE 44100
/* Master clock of the emulated chip when a song gives none, in Hz. */
#define DEFAULT_MASTER_CLOCK 2000000u

/* Clock of the effect timers of YM songs, in Hz: a timer with prescaler p and
 * count c runs at TIMER_CLOCK / (p x c) Hz. */
#define TIMER_CLOCK 2457600

/* The kind of a loaded song. */
typedef enum SongType {
    SONG_YM2 = 0,
    SONG_YM3 = 1,
    SONG_YM4 = 2,
    SONG_YM5 = 3,
    SONG_YM6 = 4,
    SONG_TRACKER1 = 32,
    SONG_TRACKER2 = 33,
    SONG_MIX1 = 64,
    SONG_MIX2 = 65
} SongType;

/* Song attribute flags (a 32-bit set). */
#define ATTR_INTERLEAVED 1u  /* register stream stored register-major */
#define ATTR_DRUM_4BIT 4u    /* digidrum samples stored as 4-bit levels */
#define ATTR_TIME_CONTROL 8u /* the song can report its position and be seeked */

#ifdef __cplusplus
}
#endif

#endif
