/*
 * Answers what the programs ask about kinds of song by filtering the library's format table.
 * entries() parts the containers from the song kinds, the public functions pick by flag, and
 * joined() makes the readable lists. Nothing is cached: each call walks the table again, and
 * results keep its order.
 */
#include "tool/song_kinds.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// `last` stands only before the final name: A, B and C with " or " give "A, B or C". One name
// stands alone, and no names give an empty text.
std::string joined(const std::vector<std::string>& names, const char* last) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? last : ", ";
        text += names[i];
    }
    return text;
}

// The table's entries, containers or not.
std::vector<const SongFormatInfo*> entries(bool containers) {
    std::vector<const SongFormatInfo*> out;
    for (int32_t i = 0; i < songFormatCount(); ++i) {
        const SongFormatInfo* f = songFormatAt(i);
        if (((f->flags & SONG_FORMAT_CONTAINER) != 0) == containers) out.push_back(f);
    }
    return out;
}

std::string lowered(std::string text) {
    // tolower is undefined for a negative char, so each byte is made unsigned first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string kindNames(int32_t flag, const char* last) {
    std::vector<std::string> names;
    for (const SongFormatInfo* f : entries(false)) {
        if ((f->flags & flag) != 0) names.emplace_back(f->name);
    }
    return joined(names, last);
}

// Keeps one open group and its terms while walking the table. Two kinds A and B with the terms
// "x", then C with none, give "A or B (x), C".
std::string convertedKinds() {
    // Kinds that follow one another with the same terms are one group.
    std::vector<std::string> groups;
    std::vector<std::string> group;
    const char* terms = nullptr;
    const auto close = [&] {
        if (group.empty()) return;
        groups.push_back(joined(group, " or ") +
                         (terms != nullptr ? " (" + std::string(terms) + ")" : ""));
        group.clear();
    };
    for (const SongFormatInfo* f : entries(false)) {
        if ((f->flags & SONG_FORMAT_CONVERTED) == 0) continue;
        // Null means no terms and matches only null, so strcmp is not handed a null pointer.
        const bool same = (terms == nullptr && f->convertTerms == nullptr) ||
                          (terms != nullptr && f->convertTerms != nullptr &&
                           std::strcmp(terms, f->convertTerms) == 0);
        // Must come before `terms` changes, as close() writes the terms of the group that ends.
        if (!same) close();
        terms = f->convertTerms;
        group.emplace_back(f->name);
    }
    // No later kind ends the last group, so it is closed here.
    close();
    return joined(groups, ", ");
}

std::string containerNames() {
    std::vector<std::string> names;
    for (const SongFormatInfo* f : entries(true)) names.emplace_back(f->name);
    return joined(names, " or ");
}

std::vector<std::string> songExtensions() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < songFormatCount(); ++i) {
        const SongFormatInfo* f = songFormatAt(i);
        if ((f->flags & SONG_FORMAT_PLAYED) == 0) continue;
        const std::string list = f->extensions;
        size_t at = 0;
        while (at < list.size()) {
            // The last word has no space after it, so the end of the text stands in. "lha lzh"
            // gives 0 to 3, then 4 to 7, and `at` becomes 8, which ends the loop. Doubled spaces
            // give an empty word, which is dropped.
            const size_t end = std::min(list.find(' ', at), list.size());
            const std::string extension = list.substr(at, end - at);
            if (!extension.empty() && std::find(out.begin(), out.end(), extension) == out.end())
                out.push_back(extension);
            at = end + 1;
        }
    }
    return out;
}

std::string extensionList() {
    std::vector<std::string> dotted;
    for (const std::string& extension : songExtensions()) dotted.push_back("." + extension);
    return joined(dotted, ", ");
}

bool hasSongExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    // A name that is all extension (".ym") is a hidden file's, not a song's.
    if (dot == std::string::npos || dot == 0) return false;
    // Only the part after the last dot counts, in lower case as in the table: "a.b.YM" gives "ym".
    const std::string extension = lowered(name.substr(dot + 1));
    const std::vector<std::string> known = songExtensions();
    return std::find(known.begin(), known.end(), extension) != known.end();
}

bool kindHas(YmSong* song, int32_t flag) {
    const int32_t kind = songGetType(song);
    if (kind < 0) return false;
    for (const SongFormatInfo* f : entries(false)) {
        // An entry of the same kind without SONG_FORMAT_PLAYED is passed over; the first one with
        // it decides.
        if (f->kind == kind && (f->flags & SONG_FORMAT_PLAYED) != 0) return (f->flags & flag) != 0;
    }
    return false;
}
