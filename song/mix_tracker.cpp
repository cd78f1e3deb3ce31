// The sample-mix and tracker renderers, and the set-up of such songs in
// memory (no file loader of this library makes them).
//
// Sample-mix: one body of signed 8-bit sample bytes and a list of blocks,
// each played repeatCount times at its own rate, resampled to 44100 Hz with
// linear interpolation. Positions are 20.12 fixed point.
//
// Tracker: lines of up to 8 voices, one line every 882 output samples; each
// voice plays an instrument (unsigned 8-bit, 128 at rest) at the line's
// frequency through a precomputed volume table. Positions are 16.16.
//
// The set-up checks every limit the renderers rely on, so that they never
// read outside their data: block lengths and bounds, voice counts, line
// counts, instrument numbers and sizes, and repeat lengths that are at least
// one step long.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "song/heap_block.h"
#include "song/ym_song.h"

namespace {

constexpr int32_t kLinesPerSecond = 50;
constexpr uint32_t kMaxMixBlockLength = 1048575;

// The tracker's 16.16 step for a frequency, as the renderer computes it: in
// double precision, truncated, its low 32 bits.
uint32_t trackerStep(int32_t frequency, int32_t freqShift, int32_t replayRate) {
    const double step = std::trunc(static_cast<double>(frequency) * 65536.0 *
                                   std::ldexp(1.0, freqShift & 31) / replayRate);
    return static_cast<uint32_t>(std::fmod(step, 4294967296.0));
}

}  // namespace

// --- Sample-mix -------------------------------------------------------------

int YmSong::setupMix(SongType type, const uint8_t* samples, uint32_t sampleSize,
                     const MixBlock* blocks, int32_t blockCount) {
    stop();
    unload();
    setErrorText("");
    if (type != SONG_MIX1 && type != SONG_MIX2) {
        setErrorText(kErrorMixType);
        return 0;
    }
    if (blockCount < 1 || blocks == nullptr) {
        setErrorText(kErrorMixNoBlocks);
        return 0;
    }
    for (int32_t i = 0; i < blockCount; ++i) {
        const MixBlock& b = blocks[i];
        if (b.sampleLength < 1 || b.sampleLength > kMaxMixBlockLength) {
            setErrorText(kErrorMixBlockLength);
            return 0;
        }
        if (b.sampleStart > sampleSize || b.sampleLength > sampleSize - b.sampleStart) {
            setErrorText(kErrorMixBlockOutside);
            return 0;
        }
    }
    mixSampleData = allocateBlock(sampleSize);
    mixBlocks =
        static_cast<MixBlock*>(std::malloc(sizeof(MixBlock) * static_cast<size_t>(blockCount)));
    if (mixSampleData == nullptr || mixBlocks == nullptr) {
        unload();
        setErrorText(kErrorMalloc);
        return 0;
    }
    if (sampleSize > 0) std::memcpy(mixSampleData, samples, sampleSize);
    std::memcpy(mixBlocks, blocks, sizeof(MixBlock) * static_cast<size_t>(blockCount));
    mixBlockCount = blockCount;
    songType = type;
    attributes = ATTR_TIME_CONTROL;
    // No frames: the length comes from the blocks, and nothing of an earlier
    // song's frames stays.
    frameCount = 0;
    loopFrame = 0;
    playerRate = 0;
    dataSize = 0;
    loaded = 1;
    paused = 0;
    return 1;
}

void YmSong::nextMixBlock() {
    if (--mixRepeatLeft <= 0) {
        if (++mixBlockIndex >= mixBlockCount) {
            mixBlockIndex = 0;
            if (!loopEnabled) endReached = 1;
        }
        mixRepeatLeft = mixBlocks[mixBlockIndex].repeatCount;
    }
    const MixBlock& b = mixBlocks[mixBlockIndex];
    mixSamplePtr = mixSampleData + b.sampleStart;
    mixSampleEnd = b.sampleLength << 12;
    mixStep =
        static_cast<int32_t>((uint32_t{b.replayFreq} << 12) / static_cast<uint32_t>(replayRate));
    mixPos &= 0xFFF;
}

void YmSong::renderMix(Sample* buffer, int32_t count) {
    if (endReached) return;
    if (mixBlockIndex == -1) {
        mixRepeatLeft = -1;
        nextMixBlock();
    }
    for (int32_t n = 0; n < count; ++n) {
        const uint32_t i = mixPos >> 12;
        const int32_t s0 = static_cast<int8_t>(mixSamplePtr[i]) * 256;
        int32_t s1 = s0;
        if (i < (mixSampleEnd >> 12) - 1) s1 = static_cast<int8_t>(mixSamplePtr[i + 1]) * 256;
        buffer[n] =
            static_cast<Sample>(s0 + (((s1 - s0) * static_cast<int32_t>(mixPos & 0xFFF)) >> 12));
        // The end is tested before the position can wrap: a block of nearly
        // 2^20 bytes at a fast rate passes 2^32. The next block keeps only
        // the fraction, the same in 32 and 64 bits.
        const uint64_t next = uint64_t{mixPos} + static_cast<uint32_t>(mixStep);
        mixPos = static_cast<uint32_t>(next);
        if (next >= mixSampleEnd) {
            nextMixBlock();
            if (endReached) {
                // The song ended inside the request: the rest is silence.
                clearSamples(buffer + n + 1, count - n - 1);
                return;
            }
        }
    }
}

// --- Tracker ----------------------------------------------------------------

int YmSong::setupTracker(SongType type, int32_t voiceCount, const uint8_t* lines, int32_t lineCount,
                         int interleaved, const DrumSample* instruments, int32_t instrumentCount) {
    stop();
    unload();
    setErrorText("");
    if (type != SONG_TRACKER1 && type != SONG_TRACKER2) {
        setErrorText(kErrorTrackerType);
        return 0;
    }
    if (voiceCount < 1 || voiceCount > 8) {
        setErrorText(kErrorTrackerVoices);
        return 0;
    }
    if (lineCount < 1 || lines == nullptr) {
        setErrorText(kErrorTrackerNoLines);
        return 0;
    }
    if (instrumentCount < 0 || (instrumentCount > 0 && instruments == nullptr)) {
        setErrorText(kErrorTrackerInstrument);
        return 0;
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
                setErrorText(kErrorTrackerInstrument);
                return 0;
            }
            if (lineByte(l, v, 1) & 0x40) {
                longestLoopStep =
                    std::max(longestLoopStep, trackerStep(frequency, trackerFreqShift, replayRate));
            }
        }
    }
    // Any instrument may be the one a looping voice holds (a line with
    // instrument 0xff keeps the voice's), so each must take the longest step.
    for (int32_t i = 0; i < instrumentCount; ++i) {
        const DrumSample& d = instruments[i];
        if (d.size < 1 || d.size > 65535 || d.data == nullptr) {
            setErrorText(kErrorTrackerInstrumentSize);
            return 0;
        }
        if (longestLoopStep > 0 && (d.repeatLength < 1 || d.repeatLength > d.size ||
                                    (uint64_t{d.repeatLength} << 16) < longestLoopStep)) {
            setErrorText(kErrorTrackerRepeat);
            return 0;
        }
    }

    dataBlock = allocateBlock(size);
    drumTable = instrumentCount > 0 ? static_cast<DrumSample*>(std::calloc(
                                          static_cast<size_t>(instrumentCount), sizeof(DrumSample)))
                                    : nullptr;
    if (dataBlock == nullptr || (instrumentCount > 0 && drumTable == nullptr)) {
        releaseBlock(drumTable);
        unload();
        setErrorText(kErrorMalloc);
        return 0;
    }
    drumCount = instrumentCount;
    for (int32_t i = 0; i < instrumentCount; ++i) {
        drumTable[i] = instruments[i];
        drumTable[i].data = allocateBlock(instruments[i].size);
        if (drumTable[i].data == nullptr) {
            unload();
            setErrorText(kErrorMalloc);
            return 0;
        }
        std::memcpy(drumTable[i].data, instruments[i].data, instruments[i].size);
    }
    std::memcpy(dataBlock, lines, size);
    dataSize = static_cast<int32_t>(size);
    frameData = dataBlock;
    frameCount = lineCount;
    trackerVoiceCount = voiceCount;
    loopFrame = 0;
    songType = type;
    attributes = ATTR_TIME_CONTROL | (interleaved ? ATTR_INTERLEAVED : 0u);
    playerRate = 50;
    loaded = 1;
    paused = 0;
    trackerInit(100);
    if (errorText[0] != '\0') {
        unload();
        return 0;
    }
    return 1;
}

void YmSong::trackerInit(int32_t volumePercent) {
    for (TrackerVoice& v : trackerVoices) v.running = 0;
    lineSamplesLeft = 0;
    const int32_t c = (volumePercent * 256) / (trackerVoiceCount * 100);
    for (int32_t v = 0; v < 64; ++v) {
        for (int32_t k = 0; k < 256; ++k) {
            trackerVolumeTable[v][k] = static_cast<int16_t>(((k - 128) * c * v) / 64);
        }
    }
    trackerDeInterleave();
}

int YmSong::trackerDeInterleave() {
    std::printf("This kind of Interleaved ouput file has not been implemented!!!\r\n");
    if ((attributes & ATTR_INTERLEAVED) == 0) return 1;
    const size_t width = static_cast<size_t>(trackerVoiceCount) * 4;
    const size_t lines = static_cast<size_t>(frameCount);
    uint8_t* scratch = allocateBlock(width * lines);
    if (scratch == nullptr) {
        // The stream stays column-major; the song plays, in the wrong order.
        setErrorText(kErrorTrackerMalloc);
        return 0;
    }
    // frameData lies in dataBlock, so the lines may be written back there.
    uint8_t* const lineData = dataBlock + (frameData - dataBlock);
    const uint8_t* next = frameData;
    for (size_t c = 0; c < width; ++c) {
        for (size_t l = 0; l < lines; ++l) scratch[l * width + c] = *next++;
    }
    std::memcpy(lineData, scratch, width * lines);
    releaseBlock(scratch);
    attributes &= ~ATTR_INTERLEAVED;
    return 1;
}

void YmSong::playTrackerLine() {
    if (currentFrame < 0 || currentFrame >= frameCount) currentFrame = 0;
    const uint8_t* line =
        frameData + static_cast<size_t>(currentFrame) * static_cast<size_t>(trackerVoiceCount) * 4;
    for (int32_t i = 0; i < trackerVoiceCount; ++i) {
        const uint8_t* b = line + 4 * i;
        TrackerVoice& voice = trackerVoices[i];
        voice.frequency = b[2] * 256 + b[3];
        if (voice.frequency != 0) {
            voice.volume = b[1] & 0x3F;
            voice.loop = b[1] & 0x40;
            if (b[0] != 0xFF) {
                const DrumSample& instrument = drumTable[b[0]];
                voice.running = 1;
                voice.sampleData = instrument.data;
                voice.sampleSize = instrument.size;
                voice.sampleRepeat = instrument.repeatLength;
                voice.samplePos = 0;
            }
        } else {
            voice.running = 0;
        }
    }
    if (++currentFrame >= frameCount) {
        if (!loopEnabled) endReached = 1;
        currentFrame = 0;
    }
}

void YmSong::mixTrackerVoice(TrackerVoice& voice, Sample* buffer, int32_t count) {
    if (!voice.running) return;
    const int16_t* row = trackerVolumeTable[voice.volume & 0x3F];
    const uint32_t step = trackerStep(voice.frequency, trackerFreqShift, replayRate);
    const uint32_t end = voice.sampleSize << 16;
    const uint32_t back = voice.sampleRepeat << 16;
    uint32_t pos = voice.samplePos;
    for (int32_t n = 0; n < count; ++n) {
        const uint32_t i = pos >> 16;
        const int32_t s0 = row[voice.sampleData[i]];
        int32_t s1 = s0;
        if (pos < end - 65536) s1 = row[voice.sampleData[i + 1]];
        const int32_t value =
            s0 + static_cast<int32_t>((static_cast<int64_t>(s1 - s0) * (pos & 0xFFFF)) >> 16);
        buffer[n] =
            static_cast<Sample>(static_cast<uint16_t>(buffer[n]) + static_cast<uint16_t>(value));
        // The end is tested before the position can wrap: an instrument of
        // nearly 2^16 bytes at a fast rate passes 2^32. One step back from a
        // looping end lands inside the instrument (the set-up checks it).
        const uint64_t next = uint64_t{pos} + step;
        if (next >= end) {
            if (!voice.loop) {
                voice.running = 0;
                return;
            }
            pos = static_cast<uint32_t>(next - back);
        } else {
            pos = static_cast<uint32_t>(next);
        }
    }
    voice.samplePos = pos;
}

void YmSong::renderTracker(Sample* buffer, int32_t count) {
    clearSamples(buffer, count);
    if (endReached) return;
    do {
        if (lineSamplesLeft == 0) {
            playTrackerLine();
            if (endReached) return;
            lineSamplesLeft = replayRate / kLinesPerSecond;
        }
        const int32_t len = std::min(lineSamplesLeft, count);
        lineSamplesLeft -= len;
        if (len > 0) {
            for (int32_t v = 0; v < trackerVoiceCount; ++v)
                mixTrackerVoice(trackerVoices[v], buffer, len);
            buffer += len;
            count -= len;
        }
    } while (count > 0);
}

extern "C" {

int songSetupMix(YmSong* song, SongType type, const uint8_t* samples, uint32_t sampleSize,
                 const MixBlock* blocks, int32_t blockCount) {
    return song->setupMix(type, samples, sampleSize, blocks, blockCount) ? 1 : song->forget();
}

int songSetupTracker(YmSong* song, SongType type, int32_t voiceCount, const uint8_t* lines,
                     int32_t lineCount, int interleaved, const DrumSample* instruments,
                     int32_t instrumentCount) {
    return song->setupTracker(type, voiceCount, lines, lineCount, interleaved, instruments,
                              instrumentCount)
               ? 1
               : song->forget();
}

}  // extern "C"
