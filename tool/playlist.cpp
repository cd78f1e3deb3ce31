// M3U and M3U8 playlists (see tool/playlist.h).
#include "tool/playlist.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr long kMostBytes = 1 << 20;
constexpr int kMostDepth = 8;

// The ending must be given in small letters, because only the text's capitals are folded.
bool endsWithNoCase(const std::string& text, const char* end) {
    const std::string tail(end);
    if (text.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = text[text.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

// The whole file, or false when it cannot be read or is too large.
bool readWhole(const std::string& path, std::string& text, std::string& why) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        why = "the playlist cannot be read";
        return false;
    }
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        text.append(buffer, got);
        // Checked after each block, so at most one 64 KB buffer beyond the limit is ever held,
        // whatever size the file has.
        if (text.size() > static_cast<size_t>(kMostBytes)) {
            std::fclose(f);
            why = "the playlist is larger than 1 MB";
            return false;
        }
    }
    // fread gives 0 both at the end and on an error; only ferror tells them apart, and it must be
    // asked before fclose.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) why = "the playlist cannot be read";
    return !failed;
}

}  // namespace

bool isPlaylist(const std::string& path) {
    return endsWithNoCase(path, ".m3u") || endsWithNoCase(path, ".m3u8");
}

void readPlaylist(const std::string& path, std::vector<ListEntry>& out,
                  std::vector<std::string>& unread, int depth) {
    // Depths 0 to 7 are read. This also ends the recursion when a playlist names itself, directly
    // or through another.
    if (depth >= kMostDepth) {
        unread.push_back(path + ": left out: playlists within playlists more than 8 deep");
        return;
    }
    std::string text, why;
    if (!readWhole(path, text, why)) {
        unread.push_back(path + ": " + why);
        return;
    }
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    const fs::path folder = fs::path(path).parent_path();
    std::string title;
    size_t lineNumber = 0;
    // A last line without a newline is still taken: end becomes text.size() and at goes one past
    // it, which ends the loop. After a final newline one empty line follows and is skipped.
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // Counted before blank lines and comments are skipped, so the number reported is the
        // line's place in the file.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '#') {
            if (line.rfind("#EXTINF:", 0) == 0) {
                // The title starts after the first comma and may hold more: "#EXTINF:90,One, Two"
                // gives "One, Two". It is kept across blank lines and other comments until an
                // entry uses it.
                const size_t comma = line.find(',');
                title = comma == std::string::npos ? "" : line.substr(comma + 1);
            }
            continue;
        }
        if (line.find("://") != std::string::npos) {
            unread.push_back(path + ": line " + std::to_string(lineNumber) +
                             ": left out: a URL, not a file");
            title.clear();
            continue;
        }
        const fs::path entry(line);
        // A relative entry starts from the playlist's folder, not the working directory: "a.ym" in
        // "sets/x.m3u" becomes "sets/a.ym".
        const std::string resolved = entry.is_absolute() ? line : (folder / entry).string();
        if (isPlaylist(resolved)) {
            readPlaylist(resolved, out, unread, depth + 1);
        } else {
            out.push_back({resolved, title});
        }
        // Cleared after each entry so that an untitled one does not inherit the title before it. A
        // title given to a nested playlist is dropped here.
        title.clear();
    }
}
