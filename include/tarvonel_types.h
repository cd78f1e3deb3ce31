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
    SONG_VTX = 8,
    SONG_PSG = 9,
    SONG_VGM = 10,  /* a VGM log of one AY-3-8910-family chip */
    SONG_AY = 16,   /* a ZX Spectrum AY file's song, its program run */
    SONG_SNDH = 17, /* an Atari ST SNDH file's tune, its program run */
    SONG_TRACKER1 = 32,
    SONG_TRACKER2 = 33,
    SONG_MIX1 = 64,
    SONG_MIX2 = 65
} SongType;

/* The sound chip a song was made for (SongDetails.chipModel). */
#define CHIP_AUTO 0   /* the song's own, or none stated */
#define CHIP_YM2149 1 /* the YM2149 */
#define CHIP_AY8910 2 /* the General Instrument AY-3-8910 */

/* Stereo layouts (SongDetails.stereoLayout): the voices heard left, centre
 * and right. */
#define STEREO_AUTO 0 /* the song's own, or none stated */
#define STEREO_MONO 1
#define STEREO_ABC 2
#define STEREO_ACB 3
#define STEREO_BAC 4
#define STEREO_BCA 5
#define STEREO_CAB 6
#define STEREO_CBA 7

/* The rendering modes (songSetQuality). */
#define QUALITY_EXACT 0 /* the reference: the chip's state at each sample */
#define QUALITY_HIGH 1  /* band-limited, at the chip's 32 envelope levels */

/* Song attribute flags (a 32-bit set). */
#define ATTR_INTERLEAVED 1u  /* register stream stored register-major */
#define ATTR_DRUM_4BIT 4u    /* digidrum samples stored as 4-bit levels */
#define ATTR_TIME_CONTROL 8u /* the song can report its position and be seeked */

#ifdef __cplusplus
}
#endif

#endif
