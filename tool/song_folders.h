// The songs a player's command line names: the files it names, and the song
// files in the folders it names and below them.
#ifndef TARVONEL_TOOL_SONG_FOLDERS_H
#define TARVONEL_TOOL_SONG_FOLDERS_H

#include <string>
#include <vector>

#include "tool/playlist.h"

// The list the paths give, in their order: a file is taken whatever its
// name, but for a playlist (.m3u, .m3u8: tool/playlist.h), which gives its
// entries with their titles; a folder gives the files in it and below it
// whose extension is a song's or an archive's (songExtensions(), in any
// case), each folder's entries in the byte order of their names. Folders
// reached through a symbolic link are not walked, so that a link to a
// folder above cannot make the walk endless. A folder or playlist that
// cannot be read, or what a playlist leaves out, is named in `unread`,
// with the reason.
std::vector<ListEntry> songList(const std::vector<std::string>& paths,
                                std::vector<std::string>& unread);

#endif
