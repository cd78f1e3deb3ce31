/*
 * Opens songs for playing and puts refusals into words. tryOpenSong hands back either a song the
 * caller must destroy or null with a reason, and openSong adds the printing. The two refusal
 * checks take a song already opened and return an empty text when it may play.
 */
#include "tool/song_open.h"

#include <cstdio>

#include "tool/time_text.h"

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
    // Read before songDestroy, as the reason is asked of the song itself.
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

std::string playerRateRefusal(YmSong* song, int32_t outputRate) {
    const int32_t rate = songGetPlayerRate(song);
    // At 48000, a rate of 50 gives 960 samples a frame. A rate equal to the output's still gives
    // one and passes.
    if (rate > 0 && rate <= outputRate) return "";
    return "cannot be played: its player rate of " + std::to_string(rate) +
           " frames a second is not from 1 to " + std::to_string(outputRate);
}

std::string startRefusal(YmSong* song, uint64_t startMs) {
    // A start equal to the length is refused too, so a song of length 0 refuses even a start of 0.
    if (startMs < songGetLength(song)) return "";
    return "--start " + std::to_string(startMs) + " is not before the song's end (" +
           lengthText(songGetLength(song)) + ")";
}
