// The command line of the listening programs (tarvonel-wav, tarvonel-play,
// tarvonel-stream), read one way for all of them:
//   - an argument that begins with "-" and is more than "-" is an option;
//     "--" ends the options, and what follows are operands whatever they
//     begin with;
//   - an option that takes a value takes the next argument, whatever it is;
//   - -h and --help print the usage, --version the version, and end the
//     program at once with status 0 (1 when standard output fails);
//   - an option the program does not know, a missing value and a value its
//     handler refuses end it with status 2 and one line on standard error:
//     "PROGRAM: WHAT (try PROGRAM --help)".
// The options every program shares (the time limit, the start, the chip
// clock) are read here too, each one way.
#ifndef TARVONEL_TOOL_COMMAND_LINE_H
#define TARVONEL_TOOL_COMMAND_LINE_H

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "tool/numbers.h"

inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// An option a program takes, and whether it takes a value.
struct OptionSpec {
    const char* name;
    bool takesValue;
};

// Reads one option (its value null when it takes none); gives the empty
// text, or what is wrong with the value.
using OptionReader = std::function<std::string(const std::string& option, const char* value)>;

class CommandLine {
  public:
    // `usage` is what --help prints.
    CommandLine(const char* program, std::string usage)
        : program_(program), usage_(std::move(usage)) {}

    // The options the program takes, besides -h, --help and --version.
    void takeOptions(std::initializer_list<OptionSpec> options);
    void takeOptions(const std::vector<OptionSpec>& options);

    // Reads argv: each option through `read`, the operands into `operands`.
    // -1 to go on, else the status to end the program with.
    int parse(int argc, char** argv, const OptionReader& read, std::vector<std::string>& operands);

    // Says what is wrong with the command line; gives kExitUsage.
    int usageError(const std::string& what) const;

    const char* program() const { return program_; }

  private:
    const OptionSpec* find(const std::string& name) const;

    const char* program_;
    std::string usage_;
    std::vector<OptionSpec> options_;
};

// The shared options' readers: each gives the empty text or the refusal.
//   --start MS     a whole number of milliseconds (up to UINT32_MAX)
//   --clock HZ     CHIP_CLOCK_LOWEST to CHIP_CLOCK_HIGHEST
//   --seconds S    for the players: a limit per song (parseTimeLimit)
std::string readStart(const std::string& option, const char* value, uint64_t& ms);
std::string readClock(const std::string& option, const char* value, uint64_t& hz);
std::string readTimeLimit(const std::string& option, const char* value, Seconds& limit);

// A listening slot (--min-seconds S, --fade S): whole passes of each song
// until at least `least` has played, then `fade` faded out from the next
// loop boundary on. readSlot reads either option; TARVONEL_SLOT_HELP is
// their help.
struct ListeningSlot {
    Seconds least;
    bool given = false;  // --min-seconds was given
    Seconds fade;
};
std::string readSlot(const std::string& option, const char* value, ListeningSlot& slot);
#define TARVONEL_SLOT_HELP                                                          \
    "  --min-seconds S play whole passes of each song until S seconds have\n"       \
    "                  played, then fade over the --fade length from the next\n"    \
    "                  loop boundary on (not with --seconds)\n"                     \
    "  --fade S        with --min-seconds, the fade (default 0: the song ends at\n" \
    "                  the boundary)\n"

#endif
