#include "tool/song_open.h"

#include <cstdio>

std::string refusalReason(YmSong* song) {
    std::string reason = songLastError(song);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    return reason;
}

YmSong* tryOpenSong(const char* path, std::string& reason) {
    YmSong* song = songCreate();
    if (song == nullptr) {
        reason = "out of memory";
        return nullptr;
    }
    if (songOpenFile(song, path)) return song;
    reason = refusalReason(song);
    songDestroy(song);
    return nullptr;
}

YmSong* openSong(const char* program, const char* path) {
    std::string reason;
    YmSong* song = tryOpenSong(path, reason);
    if (song == nullptr) std::fprintf(stderr, "%s: %s: %s\n", program, path, reason.c_str());
    return song;
}
