// YmSong: the song object behind the flat interface (tarvonel.h): one song
// (a decoded value, or a set-up's data), the player made for it, the chip it
// plays on, and what is kept from load to load (the output settings, the
// converter's check-string rule).
//
// Loading: a load reads and decodes the song into a new value
// (song/song_load.h); the converter's load then shows and writes it
// (song/convert.h). Only a load that succeeds replaces what the object held:
// a refused one leaves it holding nothing, with the reason as the last error.
//
// Reading: songRead and songReadFloat render whole periods of a frame
// player, the part of one a call leaves kept for the next (song/song_read.cpp).
//
// Ownership: the object owns its value, its player and its period buffer;
// errorText always points to a constant text.
//
// Threads: no lock; every operation runs on its caller's thread, and calls on
// one song must not overlap.
#ifndef TARVONEL_SONG_YM_SONG_H
#define TARVONEL_SONG_YM_SONG_H

#include <cstdint>
#include <cstdio>
#include <memory>

#include "chip/ym2149.h"
#include "song/frame_player.h"
#include "song/load_error.h"
#include "song/output_settings.h"
#include "song/song_player.h"
#include "song/song_value.h"
#include "tarvonel.h"
#include "tarvonel_types.h"

struct LoadInput;

// What songRead keeps between calls: one frame period rendered (in the
// period buffer, 16-bit or, in the high mode, float), of which `kept` sample
// frames from `at` on are still to be given out; the play length (0: the
// song's own end, or none when it loops), its fade, the sample frames given
// out since the song's start (as seeks place it), and whether it has met the
// end.
struct ReadState {
    int32_t kept = 0;
    int32_t at = 0;
    bool isFloat = false;
    uint64_t playLength = 0;
    uint64_t fade = 0;
    uint64_t played = 0;
    bool ended = false;
};

struct YmSong {
    YmSong();
    ~YmSong() = default;
    YmSong(const YmSong&) = delete;
    YmSong& operator=(const YmSong&) = delete;

    // The converter's load (songLoadFile, songLoadMemory) and the play loader
    // (songOpenFile, songOpenMemory): 1, or 0 with the reason as the last
    // error (the converter's texts, or a listener's words).
    int loadFile(const char* path, FILE* output);
    int loadMemory(const void* data, int32_t size, FILE* output);
    int openFile(const char* path);
    int openMemory(const void* data, int32_t size);
    // songWriteVgm (song/song_vgm.cpp).
    int writeVgm(FILE* output, int32_t flags, SongVgmReport* report);

    // The set-ups of songs no file makes (songSetupMix, songSetupTracker).
    int setupMix(SongType type, const uint8_t* samples, uint32_t sampleSize, const MixBlock* blocks,
                 int32_t blockCount);
    int setupTracker(SongType type, int32_t voiceCount, const uint8_t* lines, int32_t lineCount,
                     int interleaved, const DrumSample* instruments, int32_t instrumentCount);

    // A decoded song becomes the one held: its player made, the chip reset
    // and set for it, playing from its start. 1, or 0 (holding nothing) when
    // its fields do not describe frames it holds or memory is exhausted.
    int take(SongValue decoded);

    // Releases the song: the object then holds nothing (an empty value, no
    // player), reports no texts, length, frames or rate, and renders
    // silence. The last error and what is kept from load to load stay.
    void release();
    // Pauses and rewinds (songStop).
    void stop();

    // songRender.
    int render(Sample* buffer, int32_t count);
    // songRead and songReadFloat (song/song_read.cpp).
    template <typename T>
    int32_t read(T* out, int32_t frames);
    void setPlayLength(uint64_t frames, uint64_t fade);
    // A song that states a fade (an AY song's last fadeFrames frames) plays
    // its frames and fades over those, until a play length is set: the
    // play length in sample frames follows the output rate.
    void applySongFade();
    uint64_t passLength(uint32_t passes) const;
    uint32_t seek(uint32_t ms);
    uint32_t seekExact(uint32_t ms);

    // The output calls: 1, or 0 with the reason as the last error.
    int setOutput(int32_t outputRate, int32_t channels);
    int setStereo(int32_t layout, int32_t separation);
    int setVoiceMask(uint32_t mask);
    int setChipModel(int32_t model);
    int setQuality(int32_t quality);

    // songSetSubsong and songGetSubsongInfo.
    int setSubsong(int32_t index);
    int subsongInfo(int32_t index, SubsongInfo* info) const;

    bool holdsSong() const { return player != nullptr; }
    bool seekable() const { return holdsSong() && (attributes & ATTR_TIME_CONTROL) != 0; }
    uint64_t lengthMs() const { return player != nullptr ? player->lengthMs() : 0; }
    // The frame player, when the song is frames of registers.
    FramePlayer* frames() const { return framePlayer; }
    // Frames of sound a frame period holds at the output rate; 0 when the
    // song plays no frames or its rate gives no whole sample.
    int32_t samplesPerPeriod() const {
        return framePlayer != nullptr ? framePlayer->periodFrames() : 0;
    }
    uint64_t startOf(uint64_t t) const;

    void setError(const char* text) { errorText = text; }

    Ym2149Chip chip;
    const char* errorText = "";
    // The song loaded: a decoded value (set-up songs leave it empty but for
    // their kind), the player made for it, the attributes it plays with.
    SongValue song;
    std::unique_ptr<SongPlayer> player;
    FramePlayer* framePlayer = nullptr;  // the player, when it is one
    uint32_t attributes = 0;
    bool paused = true;

    // What is kept from load to load.
    OutputSettings output;
    bool anyCheckString = false;
    int32_t convertSubsong = -1;
    int32_t convertRate = 0;
    bool convertEffects = true;
    // What the player follows; its rate, channels and quality are the
    // output's.
    PlayControl control;
    ReadState reading;
    bool songFade = false;  // the play length is the song's own, with its fade
    // One frame period of songRead, two channels of floats' room.
    HeapBytes periodBuffer;
    int32_t periodCapacity = 0;

  private:
    // The rest of both loads once the input is read: decode, and for the
    // converter show and write; then the song is the one held.
    int load(LoadInput& input, LoadError readError, bool converter, FILE* output);
    // A refused load or set-up: nothing held, the reason as the last error.
    int refuse(const char* reason);
    // Gives the chip the output settings for the song held.
    void applyOutputToChip();
    // Room in the period buffer for `frames` sample frames.
    bool holdPeriod(int32_t frames);
};

#endif
