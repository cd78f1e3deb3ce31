/*
 * Turns option text into the fields of an OutputOptions and applies those fields to a song.
 * Parsing runs once for each option on the same struct, so a later call sees what an earlier one
 * set. The layout can depend on the song, so it is settled only when a song is at hand. The
 * channel count and the stereo setting both come from layoutFor, which keeps them in agreement.
 */
#include "tool/output_options.h"

#include "tool/console_text.h"
#include "tool/numbers.h"

namespace {

// The voices named by letters a to c (in any case, any order); false for
// anything else.
bool voicesOf(const char* text, uint32_t& voices) {
    // Bit 0 stands for a, bit 1 for b and bit 2 for c: "ca" gives 4 | 1 = 5. A repeated letter
    // sets the same bit again and changes nothing.
    voices = 0;
    if (text == nullptr || *text == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p) {
        // Setting bit 0x20 turns an ASCII capital into its small letter: 'B' (0x42) becomes 'b'
        // (0x62).
        const char c = static_cast<char>(*p | 0x20);
        if (c < 'a' || c > 'c') return false;
        voices |= 1u << (c - 'a');
    }
    return true;
}

}  // namespace

const std::vector<OptionSpec> kOutputOptions = {
    {"--rate", true}, {"--stereo", true}, {"--separation", true}, {"--mute", true},
    {"--solo", true}, {"--chip", true},   {"--quality", true},
};

bool isOutputOption(const std::string& a) {
    for (const OptionSpec& option : kOutputOptions) {
        if (a == option.name) return true;
    }
    return false;
}

// The value must not be null, since several branches build a std::string from it. A name that
// matches no branch returns true and leaves o as it was, so isOutputOption is the test for unknown
// names.
bool parseOutputOption(const std::string& a, const char* value, OutputOptions& o,
                       std::string& error) {
    uint64_t number = 0;
    if (a == "--rate") {
        if (!parseCount(value, 192000, number) || number < 8000) {
            error = numberRefusal(a, "a rate in Hz from 8000 to 192000", value);
            return false;
        }
        o.outputRate = static_cast<int32_t>(number);
    } else if (a == "--separation") {
        if (!parseCount(value, 100, number)) {
            error = numberRefusal(a, "a percentage from 0 to 100", value);
            return false;
        }
        o.separation = static_cast<int32_t>(number);
    } else if (a == "--stereo") {
        // This relies on the layout constants being consecutive from STEREO_AUTO to STEREO_CBA;
        // one outside that range would not be found by name.
        for (int32_t layout = STEREO_AUTO; layout <= STEREO_CBA; ++layout) {
            if (std::string(layoutName(layout)) == value) {
                o.layout = layout;
                o.stereoGiven = true;
                return true;
            }
        }
        error = "--stereo takes " + layoutNames() + ", not \"" + std::string(value) + "\"";
        return false;
    } else if (a == "--mute" || a == "--solo") {
        uint32_t voices = 0;
        if (!voicesOf(value, voices)) {
            error = a + " takes voices as letters a to c, such as ab, not \"" + value + "\"";
            return false;
        }
        // Both options share this flag, so a second one is refused even when it repeats the first.
        if (o.maskGiven) {
            error = "--mute and --solo are given once, one of them";
            return false;
        }
        // A set bit means the voice is heard. For "ab" voices is 3: --solo stores 3, --mute stores
        // 7 & ~3 = 4, which leaves only C.
        o.mask = a == "--mute" ? 7 & ~voices : voices;
        o.maskGiven = true;
    } else if (a == "--quality") {
        const std::string v = value;
        if (v == "exact") {
            o.quality = QUALITY_EXACT;
        } else if (v == "high") {
            o.quality = QUALITY_HIGH;
        } else {
            error = "--quality takes exact or high, not \"" + v + "\"";
            return false;
        }
    } else if (a == "--chip") {
        const std::string v = value;
        if (v == "auto") {
            o.chip = CHIP_AUTO;
        } else if (v == "ym") {
            o.chip = CHIP_YM2149;
        } else if (v == "ay") {
            o.chip = CHIP_AY8910;
        } else {
            error = "--chip takes auto, ym or ay, not \"" + v + "\"";
            return false;
        }
    }
    return true;
}

int32_t layoutFor(YmSong* song, const OutputOptions& o) {
    if (!o.stereoGiven) return STEREO_MONO;
    if (o.layout != STEREO_AUTO) return o.layout;
    SongDetails details{};
    songGetSongDetails(song, &details);
    // A song that names no layout of its own falls back to mono, so STEREO_AUTO is not passed on.
    return details.stereoLayout != STEREO_AUTO ? details.stereoLayout : STEREO_MONO;
}

int32_t channelsFor(YmSong* song, const OutputOptions& o) {
    return layoutFor(song, o) == STEREO_MONO ? 1 : 2;
}

bool applyOutputOptions(YmSong* song, const OutputOptions& o) {
    // The chain stops at the first refusal, and the settings made before it stay made.
    return songSetOutput(song, o.outputRate, channelsFor(song, o)) &&
           songSetStereo(song, layoutFor(song, o), o.separation) &&
           songSetVoiceMask(song, o.mask) && songSetChipModel(song, o.chip) &&
           songSetQuality(song, o.quality);
}

std::string mutedText(uint32_t mask) {
    std::string muted;
    for (int v = 0; v < 3; ++v) {
        if ((mask >> v & 1) == 0) muted += std::string(muted.empty() ? "" : " ") + "ABC"[v];
    }
    return muted.empty() ? "" : muted + " muted";
}
