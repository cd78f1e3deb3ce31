/*
 * Turns the paths of a command line into one flat list of entries to play. songList looks at each
 * path in turn: a folder is walked by walkFolder, which calls itself for the folders inside, a
 * playlist is read, and any other path is added as it is. All of them work on the same list and
 * the same `unread`, so one bad folder does not stop the rest.
 */
#include "tool/song_folders.h"

#include <algorithm>
#include <filesystem>

#include "tool/song_kinds.h"

namespace fs = std::filesystem;

namespace {

void walkFolder(const fs::path& folder, std::vector<ListEntry>& out,
                std::vector<std::string>& unread) {
    std::vector<fs::path> entries;
    std::error_code error;
    // The error_code forms do not throw. An error midway ends the loop, and the entries read
    // before it are still used.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    if (error)
        unread.push_back(folder.string() + ": the folder cannot be read: " + error.message());
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    for (const fs::path& entry : entries) {
        // Looks at the entry itself, so a link to a folder is no directory here. The later
        // fs::status follows links, so a link to a song file is taken.
        const fs::file_status own = fs::symlink_status(entry, error);
        if (fs::is_directory(own)) {
            walkFolder(entry, out, unread);
        } else if (hasSongExtension(entry.filename().string()) &&
                   fs::is_regular_file(fs::status(entry, error))) {
            out.push_back({entry.string(), ""});
        }
    }
}

}  // namespace

std::vector<ListEntry> songList(const std::vector<std::string>& paths,
                                std::vector<std::string>& unread) {
    std::vector<ListEntry> list;
    for (const std::string& path : paths) {
        std::error_code error;
        if (fs::is_directory(fs::path(path), error)) {
            walkFolder(path, list, unread);
        } else if (isPlaylist(path)) {
            readPlaylist(path, list, unread);
        } else {
            // A file named on the command line is tried whatever its name.
            list.push_back({path, ""});
        }
    }
    return list;
}
