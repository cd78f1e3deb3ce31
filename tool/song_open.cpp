#include "tool/song_open.h"

#include <cstdio>
#include <string>

YmSong* openSong(const char* program, const char* path) {
    YmSong* song = songCreate();
    if (song != nullptr && songOpenFile(song, path)) return song;
    std::string reason = song != nullptr ? songLastError(song) : "out of memory";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    std::fprintf(stderr, "%s: %s: %s\n", program, path, reason.c_str());
    songDestroy(song);
    return nullptr;
}
