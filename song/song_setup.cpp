// The set-ups of songs no file loader of this library makes: sample-mix and
// tracker songs, given in memory (songSetupMix, songSetupTracker).
//
// Each checks every limit its player relies on, so that the player never
// reads outside its data: block lengths and bounds, voice counts, line
// counts, instrument numbers and sizes, and repeat lengths that are at least
// one step long. It copies what it is given; the player owns the copy.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "song/heap_block.h"
#include "song/mix_player.h"
#include "song/song_texts.h"
#include "song/tracker_player.h"
#include "song/ym_song.h"

namespace {

constexpr uint32_t kMaxMixBlockLength = 1048575;

}  // namespace

int YmSong::setupMix(SongType type, const uint8_t* samples, uint32_t sampleSize,
                     const MixBlock* blocks, int32_t blockCount) {
    stop();
    release();
    errorText = "";
    if (type != SONG_MIX1 && type != SONG_MIX2) return refuse(kErrorMixType);
    if (blockCount < 1 || blocks == nullptr) return refuse(kErrorMixNoBlocks);
    for (int32_t i = 0; i < blockCount; ++i) {
        const MixBlock& b = blocks[i];
        if (b.sampleLength < 1 || b.sampleLength > kMaxMixBlockLength) {
            return refuse(kErrorMixBlockLength);
        }
        if (b.sampleStart > sampleSize || b.sampleLength > sampleSize - b.sampleStart) {
            return refuse(kErrorMixBlockOutside);
        }
    }
    HeapBytes sampleCopy(allocateBlock(sampleSize));
    MixBlock* blockCopy =
        static_cast<MixBlock*>(std::malloc(sizeof(MixBlock) * static_cast<size_t>(blockCount)));
    if (!sampleCopy || blockCopy == nullptr) {
        std::free(blockCopy);
        return refuse(kErrorMalloc);
    }
    if (sampleSize > 0) std::memcpy(sampleCopy.get(), samples, sampleSize);
    std::memcpy(blockCopy, blocks, sizeof(MixBlock) * static_cast<size_t>(blockCount));
    MixPlayer* mix = new (std::nothrow)
        MixPlayer(static_cast<HeapBytes&&>(sampleCopy), blockCopy, blockCount, control);
    if (mix == nullptr) {
        std::free(blockCopy);
        return refuse(kErrorMalloc);
    }
    player.reset(mix);
    // No frames: the length comes from the blocks.
    song.type = type;
    attributes = ATTR_TIME_CONTROL;
    paused = false;
    return 1;
}

int YmSong::setupTracker(SongType type, int32_t voiceCount, const uint8_t* lines, int32_t lineCount,
                         int interleaved, const DrumSample* instruments, int32_t instrumentCount) {
    stop();
    release();
    errorText = "";
    if (type != SONG_TRACKER1 && type != SONG_TRACKER2) return refuse(kErrorTrackerType);
    if (voiceCount < 1 || voiceCount > 8) return refuse(kErrorTrackerVoices);
    if (lineCount < 1 || lines == nullptr) return refuse(kErrorTrackerNoLines);
    if (instrumentCount < 0 || (instrumentCount > 0 && instruments == nullptr)) {
        return refuse(kErrorTrackerInstrument);
    }
    const int32_t width = voiceCount * 4;
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(lineCount);
    // Byte b of voice v in line l, wherever the stream keeps it.
    auto lineByte = [&](int32_t l, int32_t v, int32_t b) {
        const size_t column = static_cast<size_t>(v * 4 + b);
        return interleaved ? lines[column * static_cast<size_t>(lineCount) + static_cast<size_t>(l)]
                           : lines[static_cast<size_t>(l) * static_cast<size_t>(width) + column];
    };
    uint32_t longestLoopStep = 0;
    for (int32_t l = 0; l < lineCount; ++l) {
        for (int32_t v = 0; v < voiceCount; ++v) {
            const uint8_t instrument = lineByte(l, v, 0);
            const int32_t frequency = lineByte(l, v, 2) * 256 + lineByte(l, v, 3);
            if (frequency == 0) continue;
            if (instrument != 0xFF && instrument >= instrumentCount) {
                return refuse(kErrorTrackerInstrument);
            }
            if (lineByte(l, v, 1) & 0x40) {
                longestLoopStep =
                    std::max(longestLoopStep, trackerStep(frequency, output.outputRate));
            }
        }
    }
    // Any instrument may be the one a looping voice holds (a line with
    // instrument 0xff keeps the voice's), so each must take the longest step.
    for (int32_t i = 0; i < instrumentCount; ++i) {
        const DrumSample& d = instruments[i];
        if (d.size < 1 || d.size > 65535 || d.data == nullptr) {
            return refuse(kErrorTrackerInstrumentSize);
        }
        if (longestLoopStep > 0 && (d.repeatLength < 1 || d.repeatLength > d.size ||
                                    (uint64_t{d.repeatLength} << 16) < longestLoopStep)) {
            return refuse(kErrorTrackerRepeat);
        }
    }

    HeapBytes lineCopy(allocateBlock(size));
    DrumTable instrumentCopy;
    if (!lineCopy || !instrumentCopy.make(instrumentCount)) return refuse(kErrorMalloc);
    for (int32_t i = 0; i < instrumentCount; ++i) {
        DrumSample& copy = instrumentCopy.entries[i];
        copy = instruments[i];
        copy.data = allocateBlock(instruments[i].size);
        if (copy.data == nullptr) return refuse(kErrorMalloc);
        std::memcpy(copy.data, instruments[i].data, instruments[i].size);
    }
    std::printf("This kind of Interleaved ouput file has not been implemented!!!\r\n");
    if (interleaved) {
        // Column-major lines become line after line.
        for (int32_t l = 0; l < lineCount; ++l) {
            for (int32_t c = 0; c < width; ++c) {
                lineCopy.get()[static_cast<size_t>(l) * width + c] =
                    lines[static_cast<size_t>(c) * lineCount + l];
            }
        }
    } else {
        std::memcpy(lineCopy.get(), lines, size);
    }
    TrackerPlayer* tracker =
        new (std::nothrow) TrackerPlayer(static_cast<HeapBytes&&>(lineCopy), lineCount, voiceCount,
                                         static_cast<DrumTable&&>(instrumentCopy), control);
    if (tracker == nullptr) return refuse(kErrorMalloc);
    tracker->makeVolumeTable(100);
    player.reset(tracker);
    song.type = type;
    song.frameCount = lineCount;
    song.playerRate = TrackerPlayer::kLinesPerSecond;
    attributes = ATTR_TIME_CONTROL;
    paused = false;
    return 1;
}
