/* A program of a library user's: renders SONG once, to its end, one frame
 * period per songRender call, and writes the raw 16-bit samples to standard
 * output, as tarvonel-wav writes them after its 44-byte header. Built against
 * an installed libtarvonel in each of the ways users build. */
#include <stdio.h>
#include <string.h>
#include <tarvonel.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: render SONG\n");
        return 2;
    }
    if (strcmp(songLibraryVersion(), TARVONEL_VERSION_STRING) != 0) {
        fprintf(stderr, "render: library %s, header %s\n", songLibraryVersion(),
                TARVONEL_VERSION_STRING);
        return 1;
    }
    YmSong* song = songCreate();
    if (song == NULL || !songOpenFile(song, argv[1])) {
        fprintf(stderr, "render: %s: %s\n", argv[1], song ? songLastError(song) : "no memory");
        return 1;
    }
    const int32_t period = REPLAY_RATE / songGetPlayerRate(song);
    static Sample buffer[REPLAY_RATE];
    for (int32_t f = 0; f < songGetFrameCount(song); ++f) {
        songRender(song, buffer, period);
        fwrite(buffer, sizeof(Sample), (size_t)period, stdout);
    }
    songDestroy(song);
    return 0;
}
