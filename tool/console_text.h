// Song texts on the console.
#ifndef TARVONEL_TOOL_CONSOLE_TEXT_H
#define TARVONEL_TOOL_CONSOLE_TEXT_H

#include <cstdint>
#include <string>

#include "tarvonel.h"

// The text with every control byte (below 0x20, and 0x7F) shown as "?", so
// that a song cannot drive the terminal; null gives the empty text.
inline std::string printable(const char* text) {
    std::string out;
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    return out;
}

// The names of the chips and stereo layouts, as the programs show them.
inline const char* chipName(int32_t chip) {
    return chip == CHIP_AY8910 ? "AY-3-8910" : chip == CHIP_YM2149 ? "YM2149" : "the song's own";
}

inline const char* layoutName(int32_t layout) {
    static const char* const kNames[] = {"auto", "mono", "abc", "acb", "bac", "bca", "cab", "cba"};
    return layout >= 0 && layout <= STEREO_CBA ? kNames[layout] : "?";
}

#endif
