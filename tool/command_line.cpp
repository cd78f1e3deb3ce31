/*
 * Turns argv into option callbacks and a list of operands, working from a table that takeOptions()
 * must fill before parse() runs. parse() looks each option up in the table, hands it to the
 * caller's reader and stops at the first refusal, which usageError() prints. The readers at the
 * end fit that scheme: an empty string accepts the value, any other text is the refusal.
 */
#include "tool/command_line.h"

#include <cstdio>

#include "tarvonel.h"
#include "tool/program_start.h"

void CommandLine::takeOptions(std::initializer_list<OptionSpec> options) {
    options_.insert(options_.end(), options.begin(), options.end());
}

void CommandLine::takeOptions(const std::vector<OptionSpec>& options) {
    options_.insert(options_.end(), options.begin(), options.end());
}

// Matches the whole argument, so "--start=5" or a shortened name is not found. The pointer is into
// options_ and a later takeOptions() can invalidate it.
const OptionSpec* CommandLine::find(const std::string& name) const {
    for (const OptionSpec& option : options_) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

int CommandLine::usageError(const std::string& what) const {
    std::fprintf(stderr, "%s: %s (try %s --help)\n", program_, what.c_str(), program_);
    return kExitUsage;
}

int CommandLine::parse(int argc, char** argv, const OptionReader& read,
                       std::vector<std::string>& operands) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The size test makes an empty argument and a lone "-" operands.
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            operands.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "-h" || a == "--help") {
            std::fputs(usage_.c_str(), stdout);
            // Output is checked before returning 0, so help or a version that could not be written
            // counts as a failure.
            return standardOutputWritten(program_) ? 0 : kExitFailed;
        }
        if (a == "--version") {
            std::printf("%s %s\n", program_, songLibraryVersion());
            return standardOutputWritten(program_) ? 0 : kExitFailed;
        }
        const OptionSpec* option = find(a);
        if (option == nullptr) return usageError("unknown option " + a);
        if (option->takesValue && i + 1 >= argc) return usageError("missing value for " + a);
        // Steps past the value, so the loop never sees it as an option: in "--fade --help" the
        // second word is the value.
        const char* value = option->takesValue ? argv[++i] : nullptr;
        if (const std::string error = read(a, value); !error.empty()) return usageError(error);
    }
    return -1;
}

std::string readStart(const std::string& option, const char* value, uint64_t& ms) {
    return parseCount(value, UINT32_MAX, ms)
               ? ""
               : numberRefusal(option, "a whole number of milliseconds", value);
}

std::string readClock(const std::string& option, const char* value, uint64_t& hz) {
    // parseCount checks only the upper bound, so the lower one is tested here, after hz is set.
    return parseCount(value, CHIP_CLOCK_HIGHEST, hz) && hz >= CHIP_CLOCK_LOWEST
               ? ""
               : numberRefusal(option, kTakesClock, value);
}

std::string readTimeLimit(const std::string& option, const char* value, Seconds& limit) {
    return parseTimeLimit(value, limit) ? "" : numberRefusal(option, kTakesTimeLimit, value);
}

std::string readSlot(const std::string& option, const char* value, ListeningSlot& slot) {
    // Any option other than "--fade" lands in least.
    Seconds& target = option == "--fade" ? slot.fade : slot.least;
    if (!parseTimeLimit(value, target)) return numberRefusal(option, kTakesTimeLimit, value);
    if (option == "--min-seconds") slot.given = true;
    return "";
}
