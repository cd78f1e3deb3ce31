/*
 * Loads a song while descriptor 1 is turned to a temporary file, then replays the captured lines
 * on standard error if loading failed.
 */
#include "tool/quiet_load.h"

#include <unistd.h>

#include <string>

YmSong* loadQuietly(const char* program, const char* path, FILE** realStdout) {
    // Text already buffered must reach the original output before the descriptor changes.
    std::fflush(stdout);
    if (realStdout != nullptr) *realStdout = fdopen(dup(STDOUT_FILENO), "wb");
    FILE* const libraryLines = std::tmpfile();
    dup2(libraryLines != nullptr ? fileno(libraryLines) : STDERR_FILENO, STDOUT_FILENO);

    YmSong* song = songCreate();
    const int loaded = song != nullptr ? songLoadFile(song, path, nullptr) : 0;
    // Pushes the library's buffered lines into the temporary file; after the next dup2 they would
    // go to standard error even on success.
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    if (!loaded) {
        if (libraryLines != nullptr) {
            std::rewind(libraryLines);
            char line[512];
            while (std::fgets(line, sizeof line, libraryLines) != nullptr) std::fputs(line, stderr);
        }
        // Copied into a string because the song is destroyed below.
        std::string reason = song != nullptr ? songLastError(song) : "out of memory";
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
            reason.pop_back();
        if (!reason.empty()) std::fprintf(stderr, "%s: %s: %s\n", program, path, reason.c_str());
        songDestroy(song);
        song = nullptr;
    }
    if (libraryLines != nullptr) std::fclose(libraryLines);
    return song;
}
