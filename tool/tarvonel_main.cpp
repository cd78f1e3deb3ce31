// tarvonel: converts one YM song into an unpacked, frame-major YM6 file.
//
//   tarvonel [--any-check-string] SONG
//
// The output is named after the text of SONG before its first "." followed by
// "_vexa.ym". Exit status: 0 when the output file is complete, 1 when the
// conversion failed (no output file is left and an existing one is kept),
// 255 for a wrong number of arguments.

#include <algorithm>
#include <cstdio>
#include <cstring>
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
// none), then "_vexa.ym". Any "." counts, also one in a folder's name.
std::string outputNameFor(const char* path) {
    std::string name(path);
    name.erase(std::min(name.find('.'), name.size()));
    return name + "_vexa.ym";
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
           "       Tarvonel --any-check-string <ym music file>\r\n" +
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
    // One option may come before the song, which is always the last
    // argument.
    const bool anyCheckString = argc == 3 && std::strcmp(argv[1], "--any-check-string") == 0;
    if (argc != 2 && !anyCheckString) {
        std::printf("%s", usage().c_str());
        return kExitUsage;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s%s", usage().c_str(), help().c_str());
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) return 0;
    const char* input = argv[argc - 1];
    const std::string outputName = outputNameFor(input);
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
    if (!songLoadFile(song, input, output.stream())) {
        const int status = conversionFailed(input, songLastError(song));
        songDestroy(song);
        return status;
    }
    songDestroy(song);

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

}  // namespace
