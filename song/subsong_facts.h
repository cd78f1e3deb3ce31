// What a file of several songs (AY) says of one of them: the format table's
// rows give it (song/song_formats.h), songGetSubsongInfo shows it.
#ifndef TARVONEL_SONG_SUBSONG_FACTS_H
#define TARVONEL_SONG_SUBSONG_FACTS_H

#include <cstdint>

struct SubsongFacts {
    const char* name = "";     // inside the file's bytes
    int32_t lengthFrames = 0;  // at the song's player rate, before its fade
    int32_t fadeFrames = 0;
    bool lengthKnown = true;  // false: the file gives none, and a default plays
};

#endif
