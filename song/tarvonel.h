/*
 * The Tarvonel song library's flat interface, usable from C and C++.
 *
 * A song object loads one YM song at a time, from a file or from a memory
 * block; loading a song also converts it: when an output stream is given,
 * the loader writes the song into it as an unpacked YM6 file with a
 * frame-major register stream, while it decodes.
 *
 * Results: functions that can fail return 1 on success and 0 on failure; the
 * reason is the song's last error (songLastError). A refusal that the loader
 * prints on standard output itself leaves the last error empty.
 *
 * Threads: a song object takes no lock. Calls on one song must not overlap;
 * different songs may be used on different threads.
 */
#ifndef TARVONEL_SONG_TARVONEL_H
#define TARVONEL_SONG_TARVONEL_H

#include <stdint.h>
#include <stdio.h>

#include "song/song_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct YmSong YmSong;

/* Makes an empty song (nothing loaded, empty last error) that renders at
 * REPLAY_RATE. Returns null when memory is exhausted. Release it with
 * songDestroy. */
YmSong* songCreate(void);

/* Stops and unloads the song and releases the object. Null does nothing. */
void songDestroy(YmSong* song);

/* Loads the song file at path, unpacking it when it is an LHA "-lh5-"
 * archive. When output is not null, the converted song is written into it
 * (the stream must be open for writing in binary; it is neither opened nor
 * closed here, and it is flushed at the end of a successful load). Whatever a
 * failed load had already written stays in the stream.
 * Returns 1 on success: the song is loaded and plays from frame 0. Returns 0
 * on failure: the song holds nothing and the reason is songLastError. Any
 * earlier song in the object is released first. */
int songLoadFile(YmSong* song, const char* path, FILE* output);

/* As songLoadFile, from size bytes at data. The caller's block is only read
 * and may be released as soon as the call returns. */
int songLoadMemory(YmSong* song, const void* data, int32_t size, FILE* output);

/* The last error: a constant text owned by the library (never null, never to
 * be freed), valid until the next call on the song. Empty after a successful
 * load. */
const char* songLastError(YmSong* song);

/* Pauses the song and rewinds it to its first frame. */
void songStop(YmSong* song);

#ifdef __cplusplus
}
#endif

#endif
