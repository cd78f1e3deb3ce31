// The songs a program plays one after another (tarvonel-play,
// tarvonel-stream): the list as given, the song playing and its place in it.
//
// A song is opened when its turn comes, by the program's own `open`, which
// applies what the program needs of it and says its refusal itself. A song it
// refuses is never tried again, and the list keeps its length and its
// numbers (openFirstFrom, tool/song_list.h).
//
// Ownership: the queue owns the song playing and destroys it when it moves
// on. Threads: none of its own; the caller serialises every call.
#ifndef TARVONEL_TOOL_SONG_QUEUE_H
#define TARVONEL_TOOL_SONG_QUEUE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tarvonel.h"
#include "tool/playlist.h"

class SongQueue {
  public:
    // Opens the song at a path as the program plays it, or gives null when
    // it cannot be played (having said why).
    using Open = std::function<YmSong*(const std::string& path)>;

    SongQueue() = default;
    ~SongQueue() { songDestroy(song_); }
    SongQueue(const SongQueue&) = delete;
    SongQueue& operator=(const SongQueue&) = delete;

    // The songs, and whether the list starts over at its end (--repeat);
    // an entry's title (a playlist's) is shown in place of the song's own.
    void setList(std::vector<std::string> list, bool wrap);
    void setList(const std::vector<ListEntry>& list, bool wrap);
    void setOpen(Open open) { open_ = std::move(open); }

    // Plays the first song that opens from entry `at` on, going forward
    // (step 1) or back (step -1). False when none is left: the list has
    // ended, and no song plays.
    bool startFrom(size_t at, int step);
    // The next song: the file's next that plays, for a file of several
    // songs (AY), else the next entry's (from its own first song).
    bool next();
    // The song before: the file's song before that plays, else the entry
    // before's; the first song's start again when the first plays.
    bool previous();

    // The song playing, or null once the list has ended.
    YmSong* song() const { return song_; }
    size_t index() const { return index_; }
    size_t size() const { return list_.size(); }
    const std::string& path() const { return list_[index_]; }
    // Songs started so far: a new value means a new song to show.
    uint32_t started() const { return started_; }

    // The title a player shows for the song playing, numbered in the list
    // when it holds more than one, and in its file when that holds several:
    // "2/7  Name - Author  (song 2/5)".
    std::string title() const;

  private:
    std::vector<std::string> list_;
    std::vector<std::string> titles_;  // empty, or one for each entry
    std::vector<bool> refused_;
    bool wrap_ = false;
    Open open_;
    size_t index_ = 0;
    YmSong* song_ = nullptr;
    uint32_t started_ = 0;
};

#endif
