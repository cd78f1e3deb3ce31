// The options that choose what the listening programs render, shared by
// tarvonel-wav and tarvonel-play:
//   --rate HZ          the output rate (8000 to 192000; default 44100)
//   --stereo LAYOUT    auto (the song's own), mono, abc, acb, bac, bca, cab
//                      or cba; with any layout but mono two channels
//   --separation PCT   how far apart the left and right voices are (0 to
//                      100; default 80)
//   --mute VOICES      the voices not heard (letters a to c)
//   --solo VOICES      the voices heard alone
//   --chip MODEL       auto (the song's own), ym or ay
//   --quality MODE     exact or high (the program's own default)
#ifndef TARVONEL_TOOL_OUTPUT_OPTIONS_H
#define TARVONEL_TOOL_OUTPUT_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tarvonel.h"
#include "tool/command_line.h"

struct OutputOptions {
    int32_t outputRate = REPLAY_RATE;
    bool stereoGiven = false;
    int32_t layout = STEREO_MONO;
    int32_t separation = 80;
    uint32_t mask = 7;
    bool maskGiven = false;
    int32_t chip = CHIP_AUTO;
    int32_t quality = QUALITY_EXACT;
};

// The options above, each taking a value, for CommandLine::takeOptions.
extern const std::vector<OptionSpec> kOutputOptions;

// True when option is one of them.
bool isOutputOption(const std::string& option);

// Reads the value of one of them into o; false with what is wrong in error.
bool parseOutputOption(const std::string& option, const char* value, OutputOptions& o,
                       std::string& error);

// The layout the song is heard in: the one asked for, the song's own for
// auto; mono when --stereo was not given.
int32_t layoutFor(YmSong* song, const OutputOptions& o);

// The channels the output has for the song: 2 for a layout other than mono.
int32_t channelsFor(YmSong* song, const OutputOptions& o);

// Sets the song's output as the options say; false (with the library's
// reason as the last error) when it refuses them.
bool applyOutputOptions(YmSong* song, const OutputOptions& o);

// The voices heard as text: "" for all, else "A muted", "A B muted".
std::string mutedText(uint32_t mask);

#endif
