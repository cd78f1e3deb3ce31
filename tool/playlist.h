// M3U and M3U8 playlists, as tarvonel-play and tarvonel-stream take them.
//
// A playlist is a text file of one entry a line: a path, relative to the
// playlist's own folder unless it is absolute, or a comment (a line that
// begins with "#"). "#EXTINF:SECONDS,TITLE" gives the title of the entry
// after it. A UTF-8 byte-order mark, line ends of \r\n and blank lines are
// taken; an entry that is a URL is left out and said, and so is a playlist
// within playlists more than 8 deep, or one larger than 1 MB.
#ifndef TARVONEL_TOOL_PLAYLIST_H
#define TARVONEL_TOOL_PLAYLIST_H

#include <string>
#include <vector>

// Whether a path names a playlist: its extension is .m3u or .m3u8, in any
// case.
bool isPlaylist(const std::string& path);

// One entry of a list of songs, and the title a playlist gave it (empty:
// none).
struct ListEntry {
    std::string path;
    std::string title;
};

// Appends the entries of the playlist at `path` to out (a playlist entry
// within it is read in its place, `depth` deep); what is left out, and why,
// to `unread`.
void readPlaylist(const std::string& path, std::vector<ListEntry>& out,
                  std::vector<std::string>& unread, int depth = 0);

#endif
