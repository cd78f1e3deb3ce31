// Song texts on the console.
#ifndef TARVONEL_TOOL_CONSOLE_TEXT_H
#define TARVONEL_TOOL_CONSOLE_TEXT_H

#include <string>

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

#endif
