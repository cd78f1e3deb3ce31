// tarvonel: converts one YM song into an unpacked, frame-major YM6 file.
//
//   tarvonel [--any-check-string] [--subsong N] [--rate HZ|auto] [--effects on|off] SONG
//   tarvonel --vgm|--vgz [--subsong N] SONG
//
// The output is named after the text of SONG before its first "." followed by
// "_vexa.ym"; a file of several songs (AY) makes one output for each song N,
// STEM_N_vexa.ym, unless --subsong N asks for song N alone (STEM_vexa.ym).
// With --vgm (--vgz) the output is STEM.vgm (.vgz), or STEM_N.vgm, the song
// as it plays, its effects as timed writes.
// Exit status: 0 when every output file is complete, 1 when a conversion
// failed (no output file is left for it and an existing one is kept), 255
// for a wrong command line.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tarvonel.h"
#include "tool/help_text.h"
#include "tool/output_file.h"
#include "tool/program_start.h"
#include "tool/song_kinds.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = -1;

// The output's name: the path up to its first "." (the whole path when it has
// none), then "_vexa.ym", or "_N_vexa.ym" for song N (from 1) of a file of
// several. Any "." counts, also one in a folder's name.
std::string outputNameFor(const char* path, int32_t songNumber = 0,
                          const char* ending = "_vexa.ym") {
    std::string name(path);
    name.erase(std::min(name.find('.'), name.size()));
    if (songNumber > 0) {
        char number[16];
        std::snprintf(number, sizeof number, "_%d", static_cast<int>(songNumber));
        name.append(number);
    }
    return name.append(ending);
}

int creationFailed(const std::string& outputName) {
    std::printf("Error when creating the ouput file %s !!!!\r\n", outputName.c_str());
    return kExitFailed;
}

int conversionFailed(const char* input, const char* reason) {
    std::printf("ERROR: converting file %s - %s\n", input, reason);
    return kExitFailed;
}

// The usage: its first lines as they always were, then what the song may be,
// the kinds named from the library's table.
std::string usage() {
    return "Usage: Tarvonel <ym music file>\r\n"
           "       Tarvonel --any-check-string <ym music file>\r\n"
           "       Tarvonel --subsong N <music file of several songs>\r\n"
           "       Tarvonel --rate HZ|auto <music file that is a program>\r\n"
           "       Tarvonel --effects on|off <SNDH file>\r\n"
           "       Tarvonel --vgm|--vgz [--subsong N] <music file>\r\n" +
           wrapText("The song is a " + convertedKinds() + " file, plain or packed in an " +
                        containerNames() + " archive; --help tells more.",
                    "\r\n");
}

std::string help() {
    return wrapText(
               "Converts SONG into STEM_vexa.ym, STEM being the text of SONG before its "
               "first \".\": the song unpacked, as a YM6 file with a frame-major register "
               "stream. SONG is a " +
                   convertedKinds() + " file, plain or packed in an " + containerNames() +
                   " archive (level 0, -lh5-).",
               "\r\n") +
           optionHelp("--subsong N",
                      "convert only song N (from 1) of a " +
                          kindNames(SONG_FORMAT_SUBSONGS, " or ") +
                          " file, into STEM_vexa.ym; without it, a file of several songs "
                          "makes STEM_1_vexa.ym, STEM_2_vexa.ym and so on, one for each",
                      13, "\r\n") +
           optionHelp("--rate HZ",
                      "write a song that is a program (" + kindNames(SONG_FORMAT_SUBSONGS, " or ") +
                          "), or a VGM log, at a player rate of HZ (1 to 65535) instead of its "
                          "own (a log's is 50 Hz): the registers at the end of "
                          "each 1/HZ s of the song, the last value where that time wrote a "
                          "register more than once (the writes merged are counted); --rate auto "
                          "takes the lowest of the song's own rate, 200, 1000, 2000, 4000 and "
                          "8000 Hz at which at most 1% of the writes merge",
                      13, "\r\n") +
           optionHelp("--effects off",
                      "write an SNDH tune's timer effects as plain registers only: without "
                      "it, at the tune's own rate, a timer that toggles a voice's volume "
                      "(a SID voice), steps it through a sample (a digidrum) or restarts the "
                      "envelope (a sync-buzzer) is written as that YM6 effect",
                      13, "\r\n") +
           optionHelp("--vgm",
                      "write STEM.vgm instead (STEM_N.vgm for song N of a file of several): "
                      "the song as it plays, from its start to its end, as the timed register "
                      "writes of a VGM 1.71 file, its effects (SID voices, digidrums, "
                      "sync-buzzer, an SNDH tune's timers) written as the writes that make "
                      "them; a drum's level is written as the nearest of the chip's 16 "
                      "volumes, and the count of those rounded is printed",
                      13, "\r\n") +
           optionHelp("--vgz", "the same, gzip-compressed, as STEM.vgz", 13, "\r\n") +
           optionHelp("--any-check-string",
                      "convert a " + kindNames(SONG_FORMAT_CHECK_STRING, " or ") +
                          " song whose check string is not VoRtIxE! (most songs of real "
                          "collections); the output file gets VoRtIxE!",
                      13, "\r\n") +
           "  --help     print this help\r\n"
           "  --version  print the version (the first line above)\r\n"
           "A file named --help or --version is given as ./--help or ./--version.\r\n";
}

int convert(int argc, char** argv);

// How many songs the file holds, when its kind may hold several: the play
// loader counts them. 1 for the other kinds, and when it cannot tell; and
// for what is not a regular file (a FIFO's bytes are read once, by the
// conversion itself).
int32_t songsIn(const char* path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return 1;
    unsigned char first[4096];
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return 1;
    const size_t got = std::fread(first, 1, sizeof first, f);
    std::fclose(f);
    const int32_t kind = songProbe(first, static_cast<int32_t>(got));
    bool several = false;
    for (int32_t i = 0; i < songFormatCount(); ++i) {
        const SongFormatInfo* format = songFormatAt(i);
        several = several || (format->kind == kind && (format->flags & SONG_FORMAT_SUBSONGS) != 0);
    }
    if (kind < 0 || !several) return 1;
    YmSong* song = songCreate();
    if (song == nullptr) return 1;
    const int32_t count = songOpenFile(song, path) ? songGetSubsongCount(song) : 1;
    songDestroy(song);
    return count;
}

// Puts the output file in its place: 0, or the failure said.
int committed(OutputFile& output, const char* input, const std::string& outputName) {
    switch (output.commit()) {
        case OutputFile::Status::ok:
            return 0;
        case OutputFile::Status::writeFailed:
            return conversionFailed(input, "Error when writing the output file !");
        case OutputFile::Status::createFailed:
            break;
    }
    return creationFailed(outputName);
}

// Converts song `index` of the file (-1: its first) into outputName.
int convertOne(const char* input, const std::string& outputName, int32_t index, bool anyCheckString,
               int32_t rate, bool effects);

// Writes song `index` of the file (-1: its first) as a VGM file.
int writeVgmOf(const char* input, const std::string& outputName, int32_t index, bool gzip);

}  // namespace

int main(int argc, char** argv) {
    startProgram();
    const int status = convert(argc, argv);
    // Console lines that could not be written are a failure too, said on
    // standard error (the output file, when there is one, is complete).
    if (!standardOutputWritten("tarvonel")) return status == 0 ? kExitFailed : status;
    return status;
}

namespace {

int convert(int argc, char** argv) {
    std::printf("Tarvonel " TARVONEL_VERSION_STRING " (c) 2026 the Tarvonel developers\r\n");
    std::printf("Unpacks and de-interleaves %s files; built on the Tarvonel song library.\r\n",
                kindNames(SONG_FORMAT_CONVERTED, " and ").c_str());
    std::printf("Tarvonel song library (c) 2026 the Tarvonel developers,\r\n");
    std::printf("released under the MIT licence.\r\n");
    // Options come before the song, which is always the last argument.
    bool anyCheckString = false;
    int32_t subsong = 0;        // from 1; 0: every song
    int32_t rate = 0;           // 0: the song's own
    int32_t effects = -1;       // 1 on, 0 off; -1: not given (on)
    const char* vgm = nullptr;  // --vgm or --vgz
    int arg = 1;
    for (; arg < argc - 1; ++arg) {
        if (std::strcmp(argv[arg], "--any-check-string") == 0 && !anyCheckString) {
            anyCheckString = true;
        } else if (std::strcmp(argv[arg], "--subsong") == 0 && subsong == 0 && arg + 1 < argc - 1) {
            char* end = nullptr;
            const long n = std::strtol(argv[++arg], &end, 10);
            if (end == argv[arg] || *end != '\0' || n < 1 || n > 256) break;
            subsong = static_cast<int32_t>(n);
        } else if (std::strcmp(argv[arg], "--rate") == 0 && rate == 0 && arg + 1 < argc - 1) {
            const char* value = argv[++arg];
            char* end = nullptr;
            const long n =
                std::strcmp(value, "auto") == 0 ? CONVERT_RATE_AUTO : std::strtol(value, &end, 10);
            if ((n != CONVERT_RATE_AUTO && (end == value || *end != '\0')) || n == 0 ||
                n < CONVERT_RATE_AUTO || n > 65535)
                break;
            rate = static_cast<int32_t>(n);
        } else if ((std::strcmp(argv[arg], "--vgm") == 0 || std::strcmp(argv[arg], "--vgz") == 0) &&
                   vgm == nullptr) {
            vgm = argv[arg];
        } else if (std::strcmp(argv[arg], "--effects") == 0 && effects < 0 && arg + 1 < argc - 1) {
            const char* value = argv[++arg];
            if (std::strcmp(value, "on") != 0 && std::strcmp(value, "off") != 0) break;
            effects = std::strcmp(value, "on") == 0 ? 1 : 0;
        } else {
            break;
        }
    }
    // A VGM is the song as it plays: the YM6 writer's options do not apply.
    const bool vgmMixed = vgm != nullptr && (anyCheckString || rate != 0 || effects >= 0);
    if (argc < 2 || arg != argc - 1 || vgmMixed) {
        std::printf("%s", usage().c_str());
        return kExitUsage;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s%s", usage().c_str(), help().c_str());
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return 0;
    const char* input = argv[argc - 1];
    if (vgm != nullptr) {
        const bool gzip = std::strcmp(vgm, "--vgz") == 0;
        // The VGM's own file names, plain and gzip-compressed.
        const char* ending = ".vgm";
        if (gzip) ending = ".vgz";
        if (subsong > 0)
            return writeVgmOf(input, outputNameFor(input, 0, ending), subsong - 1, gzip);
        const int32_t songs = songsIn(input);
        if (songs <= 1) return writeVgmOf(input, outputNameFor(input, 0, ending), -1, gzip);
        int status = 0;
        for (int32_t n = 1; n <= songs; ++n) {
            std::printf("Song %d of %d:\r\n", n, songs);
            if (writeVgmOf(input, outputNameFor(input, n, ending), n - 1, gzip) != 0)
                status = kExitFailed;
        }
        return status;
    }
    if (subsong > 0)
        return convertOne(input, outputNameFor(input), subsong - 1, anyCheckString, rate,
                          effects != 0);
    const int32_t songs = songsIn(input);
    if (songs <= 1)
        return convertOne(input, outputNameFor(input), -1, anyCheckString, rate, effects != 0);
    int status = 0;
    for (int32_t n = 1; n <= songs; ++n) {
        std::printf("Song %d of %d:\r\n", n, songs);
        if (convertOne(input, outputNameFor(input, n), n - 1, anyCheckString, rate, effects != 0) !=
            0)
            status = kExitFailed;
    }
    return status;
}

int convertOne(const char* input, const std::string& outputName, int32_t index, bool anyCheckString,
               int32_t rate, bool effects) {
    std::printf("Creating unpacked and deInterleaved ouput file %s\r\n", outputName.c_str());

    if (sameFile(input, outputName.c_str())) {
        std::printf("ERROR: the output file %s is the input file %s, nothing is written\r\n",
                    outputName.c_str(), input);
        return kExitFailed;
    }
    OutputFile output;
    if (output.create(outputName) != OutputFile::Status::ok) return creationFailed(outputName);

    std::printf("Loading input .YM file \"%s\"...\n", input);
    YmSong* song = songCreate();
    if (song == nullptr) return conversionFailed(input, "MALLOC Error");
    songAcceptAnyCheckString(song, anyCheckString ? 1 : 0);
    songConvertSubsong(song, index);
    songConvertRate(song, rate);
    songConvertEffects(song, effects ? 1 : 0);
    if (!songLoadFile(song, input, output.stream())) {
        const int status = conversionFailed(input, songLastError(song));
        songDestroy(song);
        return status;
    }
    const int32_t count = songGetSubsongCount(song);
    const bool found = index < 0 || songGetSubsong(song) == index;
    songDestroy(song);
    if (!found) {
        std::printf("ERROR: converting file %s - it holds %d song%s, not a song %d\n", input, count,
                    count == 1 ? "" : "s", index + 1);
        return kExitFailed;
    }

    return committed(output, input, outputName);
}

int writeVgmOf(const char* input, const std::string& outputName, int32_t index, bool gzip) {
    std::printf("Creating VGM file %s\r\n", outputName.c_str());
    if (sameFile(input, outputName.c_str())) {
        std::printf("ERROR: the output file %s is the input file %s, nothing is written\r\n",
                    outputName.c_str(), input);
        return kExitFailed;
    }
    YmSong* song = songCreate();
    if (song == nullptr) return conversionFailed(input, "MALLOC Error");
    std::printf("Loading \"%s\"...\r\n", input);
    if (!songOpenFile(song, input)) {
        const int status = conversionFailed(input, songLastError(song));
        songDestroy(song);
        return status;
    }
    if (index >= 0 && !songSetSubsong(song, index)) {
        const int32_t count = songGetSubsongCount(song);
        if (index < count) {
            conversionFailed(input, songLastError(song));
        } else {
            std::printf("ERROR: converting file %s - it holds %d song%s, not a song %d\n", input,
                        count, count == 1 ? "" : "s", index + 1);
        }
        songDestroy(song);
        return kExitFailed;
    }
    OutputFile output;
    if (output.create(outputName) != OutputFile::Status::ok) {
        songDestroy(song);
        return creationFailed(outputName);
    }
    SongVgmReport report;
    if (!songWriteVgm(song, output.stream(), gzip ? VGM_GZIP : 0, &report)) {
        const int status = conversionFailed(input, songLastError(song));
        songDestroy(song);
        return status;
    }
    songDestroy(song);
    const uint64_t seconds = report.samples / 44100;
    std::printf("%llu:%02llu of the song, %llu register writes, %llu bytes.\r\n",
                static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned long long>(seconds % 60),
                static_cast<unsigned long long>(report.writes),
                static_cast<unsigned long long>(report.bytes));
    if (report.drumSteps > 0) {
        std::printf(
            "Drums: %llu of %llu level steps rounded to the nearest of the chip's 16 "
            "volumes.\r\n",
            static_cast<unsigned long long>(report.roundedDrumSteps),
            static_cast<unsigned long long>(report.drumSteps));
    }
    return committed(output, input, outputName);
}

}  // namespace
