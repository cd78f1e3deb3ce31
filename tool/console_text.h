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

// A text of the song's own, or null for one it does not have: an empty one,
// or the fixed words every song of its kind carries (songHasOwnTexts).
inline const char* ownText(YmSong* song, const char* text) {
    return songHasOwnTexts(song) && text != nullptr && *text != '\0' ? text : nullptr;
}

// What follows the last slash of a path (also a backslash on Windows).
inline std::string fileNameOf(const std::string& path) {
#if defined(_WIN32)
    const size_t slash = path.find_last_of("/\\");
#else
    const size_t slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The title a player shows: the song's name, or its file's name when it has
// none of its own; then " - " and the author when it has one.
inline std::string titleOf(YmSong* song, const std::string& path) {
    SongInfo info{};
    songGetInfo(song, &info);
    const char* name = ownText(song, info.songName);
    std::string title = name != nullptr ? printable(name) : printable(fileNameOf(path).c_str());
    if (const char* author = ownText(song, info.songAuthor)) title += " - " + printable(author);
    return title;
}

// The names of the chips and stereo layouts, as the programs show them.
inline const char* chipName(int32_t chip) {
    return chip == CHIP_AY8910 ? "AY-3-8910" : chip == CHIP_YM2149 ? "YM2149" : "the song's own";
}

// The layouts' names, STEREO_AUTO to STEREO_CBA: what --stereo takes and
// what the programs show; the letters are the voices heard left, centre and
// right.
inline const char* layoutName(int32_t layout) {
    static const char* const kNames[] = {"auto", "mono", "abc", "acb", "bac", "bca", "cab", "cba"};
    return layout >= STEREO_AUTO && layout <= STEREO_CBA ? kNames[layout] : "?";
}

// Every name, as a refusal lists them: "auto, mono, abc, ... cab or cba".
inline std::string layoutNames() {
    std::string names;
    for (int32_t layout = STEREO_AUTO; layout <= STEREO_CBA; ++layout) {
        if (layout != STEREO_AUTO) names += layout == STEREO_CBA ? " or " : ", ";
        names += layoutName(layout);
    }
    return names;
}

#endif
