// songWriteVgm: the song object's song written as a VGM file.

#include <cstdio>

#include "song/gzip_bytes.h"
#include "song/song_texts.h"
#include "song/vgm_write.h"
#include "song/ym_song.h"

// Builds the complete file in memory before anything goes to output, so a song that cannot be
// turned into a VGM, or memory running out, leaves the stream untouched. makeVgm() fills file and
// the counts in written, gzipBytes() packs the bytes when flags asks for it, and a single fwrite
// sends them. Returns 1 with an empty errorText, or 0 with the reason in errorText and a non-null
// report left cleared.
int YmSong::writeVgm(FILE* output, int32_t flags, SongVgmReport* report) {
    if (report != nullptr) *report = SongVgmReport{};
    if (framePlayer == nullptr || output == nullptr) {
        errorText = kVgmNoFrames;
        return 0;
    }
    Grown<uint8_t> file;
    VgmWritten written;
    switch (makeVgm(song, chip.model, chip.chipClock, file, written)) {
        case VgmResult::ok:
            break;
        case VgmResult::noMemory:
            errorText = kErrorMalloc;
            return 0;
        case VgmResult::noWholeSamples:
            errorText = kErrorNoWholeSample;
            return 0;
        case VgmResult::tooLong:
            errorText = kVgmTooLong;
            return 0;
    }
    const uint8_t* bytes = file.at(0);
    size_t size = file.size;
    // Declared outside the if because bytes may point into it until the write is done.
    Grown<uint8_t> packed;
    if (flags & VGM_GZIP) {
        switch (gzipBytes(bytes, size, packed)) {
            case GzipResult::ok:
                break;
            case GzipResult::unavailable:
                errorText = kVgmNoGzip;
                return 0;
            default:
                errorText = kErrorMalloc;
                return 0;
        }
        bytes = packed.at(0);
        size = packed.size;
    }
    // The flush brings out an error that buffering could otherwise hide until the stream is
    // closed.
    if (std::fwrite(bytes, 1, size, output) != size || std::fflush(output) != 0) {
        errorText = kVgmWrite;
        return 0;
    }
    if (report != nullptr) {
        report->samples = written.samples;
        report->writes = written.writes;
        report->drumSteps = written.drumSteps;
        report->roundedDrumSteps = written.roundedDrumSteps;
        report->bytes = size;
    }
    errorText = "";
    return 1;
}
