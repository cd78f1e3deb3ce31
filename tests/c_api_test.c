/* The flat interface used from C: a song is made, loaded from memory without
 * an output stream, refused for unknown data, and destroyed. */
#include <stdio.h>
#include <string.h>

#include "tarvonel.h"

static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

int main(void) {
    /* A YM3 song of two frames: the magic and 14 rows of 2 bytes. */
    unsigned char ym3[4 + 28] = {'Y', 'M', '3', '!'};
    YmSong* song = songCreate();
    check(song != NULL, "songCreate gives a song");
    check(songLoadMemory(song, ym3, (int32_t)sizeof ym3, NULL) == 1, "a YM3 song loads");
    check(strcmp(songLastError(song), "") == 0, "a load leaves the empty last error");
    {
        uint8_t check8[8] = {1};
        check(songGetType(song) == SONG_YM3, "the song is a YM3 song");
        check(songHasOwnTexts(song) == 0, "whose texts are only its kind's fixed words");
        check(songGetCheckString(song, check8) == 0 && check8[0] == 0,
              "and it has no check string");
    }
    check(songLoadMemory(song, "text", 4, NULL) == 0, "unknown data is refused");
    check(strcmp(songLastError(song), "ERROR:Unknow YM format !\r\n") == 0, "with its last error");
    songStop(song);
    songDestroy(song);
    songDestroy(NULL);
    return failures != 0;
}
