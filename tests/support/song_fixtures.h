// What the song tests share: a song object owned by a unique_ptr, and the
// fixture files under tests/fixtures (TARVONEL_FIXTURES, set by the build
// for the suites that read them).
#ifndef TARVONEL_TESTS_SONG_FIXTURES_H
#define TARVONEL_TESTS_SONG_FIXTURES_H

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "tarvonel.h"
#include "tests/support/song_builder.h"

struct SongDeleter {
    void operator()(YmSong* song) const { songDestroy(song); }
};
using SongPtr = std::unique_ptr<YmSong, SongDeleter>;

#ifdef TARVONEL_FIXTURES
// The bytes of the fixture at `relative` (a failure when it cannot be read).
inline Bytes readFixture(const std::string& relative) {
    std::ifstream in(std::string(TARVONEL_FIXTURES) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in.good()) << relative;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
#endif

#endif
