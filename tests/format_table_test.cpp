// The files that state format facts outside the library, checked against its
// format table: the desktop's MIME type (gst/tarvonel.xml) names at offset 0
// exactly the magics of the kinds the play loader plays, and as globs their
// extensions.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "song/song_formats.h"
#include "tests/support/song_fixtures.h"

namespace {

// The words of a space-separated list.
std::set<std::string> wordsOf(const std::string& list) {
    std::set<std::string> words;
    size_t at = 0;
    while (at < list.size()) {
        const size_t end = std::min(list.find(' ', at), list.size());
        if (end > at) words.insert(list.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// A magic as the MIME file writes it: bytes below 0x20 as \xNN.
std::string asMimeValue(const std::string& magic) {
    std::string out;
    for (const unsigned char c : magic) {
        if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

TEST(FormatTable, TheMimeFileNamesThePlayedKinds) {
    const Bytes bytes = readFixture("../../gst/tarvonel.xml");
    const std::string xml(bytes.begin(), bytes.end());
    std::set<std::string> magics, globs;
    // At 0, or where a kind has it (SNDH's at 12).
    const std::regex match(R"re(<match type="string" offset="[0-9]+" value="([^"]*)")re");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), match);
         it != std::sregex_iterator(); ++it)
        magics.insert((*it)[1]);
    const std::regex glob(R"re(<glob pattern="\*\.([^"]*)"/>)re");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), glob); it != std::sregex_iterator();
         ++it)
        globs.insert((*it)[1]);

    std::set<std::string> played, extensions;
    for (size_t i = 0; i < kSongFormatCount; ++i) {
        const SongFormat& row = kSongFormats[i];
        if (row.decode == nullptr) continue;
        for (const std::string& magic : wordsOf(row.magics)) played.insert(asMimeValue(magic));
        for (const std::string& extension : wordsOf(row.extensions)) extensions.insert(extension);
    }
    EXPECT_EQ(magics, played);
    EXPECT_EQ(globs, extensions);
}

}  // namespace
