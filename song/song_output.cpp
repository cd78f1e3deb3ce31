// The song's output: its format (rate and channels), stereo layout, voices
// heard and chip model; songRead and songReadFloat, which render whole
// frame periods and keep the part of one a call leaves for the next; the
// play length and its fade; exact seeks; the frames as stored; and the
// probe of a song's kind.
//
// read() state, in the song:
//   periodBuffer   one frame period rendered, periodCapacity sample frames
//                  of room;
//   periodKept     how many of its last sample frames, from periodAt on, are
//                  still to be given out (0 after a load, a seek, a change
//                  of output or a songRender call);
//   playedFrames   the sample frames given out since the song's start, as
//                  seeks place it, against playLengthFrames;
//   readEnded      set once read has met the song's or the play length's
//                  end: later calls give 0.
// Every period read renders begins with its frame, exactly as songRender
// called with one period does, so the output is the same however the calls
// are sized.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <type_traits>

#include "lh5/lh5_unpacker.h"
#include "lh5/lha_archive.h"
#include "song/heap_block.h"
#include "song/song_formats.h"
#include "song/ym_song.h"

namespace {

constexpr int32_t kLowestRate = 8000;
constexpr int32_t kHighestRate = 192000;

// Where a layout puts voices A, B and C: 0 left, 1 centre, 2 right.
constexpr int32_t kPlaces[8][3] = {
    {1, 1, 1},  // auto: resolved before use
    {1, 1, 1},  // mono: not used
    {0, 1, 2},  // ABC
    {0, 2, 1},  // ACB
    {1, 0, 2},  // BAC
    {2, 0, 1},  // BCA
    {1, 2, 0},  // CAB
    {2, 1, 0},  // CBA
};

}  // namespace

int32_t YmSong::samplesPerPeriod() const {
    if (playerRate <= 0 || playerRate > replayRate) return 0;
    return replayRate / playerRate;
}

int YmSong::setOutput(int32_t rate, int32_t channels) {
    if (rate < kLowestRate || rate > kHighestRate || (channels != 1 && channels != 2)) {
        setErrorText(kErrorOutput);
        return 0;
    }
    replayRate = rate;
    outputChannels = channels;
    chip.setOutputRate(rate);
    applyOutput();
    dropKeptPeriod();
    return 1;
}

int YmSong::setStereo(int32_t layout, int32_t separation) {
    if (layout < STEREO_AUTO || layout > STEREO_CBA || separation < 0 || separation > 100) {
        setErrorText(kErrorStereo);
        return 0;
    }
    stereoLayout = layout;
    stereoSeparation = separation;
    applyOutput();
    return 1;
}

int YmSong::setVoiceMask(uint32_t mask) {
    if (mask > 7) {
        setErrorText(kErrorVoiceMask);
        return 0;
    }
    voiceMask = mask;
    chip.setVoiceMask(mask);
    return 1;
}

int YmSong::setChipModel(int32_t model) {
    if (model != CHIP_AUTO && model != CHIP_YM2149 && model != CHIP_AY8910) {
        setErrorText(kErrorChipModel);
        return 0;
    }
    chipModelSetting = model;
    applyOutput();
    return 1;
}

int YmSong::setQuality(int32_t quality) {
    if (quality != QUALITY_EXACT && quality != QUALITY_HIGH) {
        setErrorText(kErrorQuality);
        return 0;
    }
    // The chip takes it at the next frame (playFrame), or at a load.
    qualitySetting = quality;
    return 1;
}

void YmSong::applyOutput() {
    chip.setHighQuality(qualitySetting == QUALITY_HIGH);
    const int32_t model = chipModelSetting != CHIP_AUTO ? chipModelSetting
                          : songChipModel != CHIP_AUTO  ? songChipModel
                                                        : CHIP_YM2149;
    chip.setModel(model == CHIP_AY8910 ? ChipModel::ay8910 : ChipModel::ym2149);
    chip.setVoiceMask(voiceMask);
    const int32_t layout = stereoLayout != STEREO_AUTO ? stereoLayout
                           : songStereo != STEREO_AUTO ? songStereo
                                                       : STEREO_MONO;
    if (outputChannels == 1 || layout == STEREO_MONO) {
        chip.setChannels(outputChannels, nullptr, nullptr);
        return;
    }
    // The left voice at p = (100 - s) / 200, the centre one at 0.5, the
    // right one at (100 + s) / 200; gains round(256 cos(p pi / 2)) and
    // round(256 sin(p pi / 2)), halves away from zero.
    const double positions[3] = {(100.0 - stereoSeparation) / 200.0, 0.5,
                                 (100.0 + stereoSeparation) / 200.0};
    int32_t left[3], right[3];
    for (int v = 0; v < 3; ++v) {
        const double p = positions[kPlaces[layout][v]];
        left[v] = static_cast<int32_t>(std::lround(256.0 * std::cos(p * std::numbers::pi / 2)));
        right[v] = static_cast<int32_t>(std::lround(256.0 * std::sin(p * std::numbers::pi / 2)));
    }
    chip.setChannels(2, left, right);
}

void YmSong::setPlayLength(uint64_t frames, uint64_t fade) {
    playLengthFrames = frames;
    fadeFrames = std::min(fade, frames);
    readEnded = 0;
}

uint64_t YmSong::passLength(uint32_t passes) const {
    const int32_t period = samplesPerPeriod();
    if (passes == 0 || period == 0 || frameCount <= 0 || !playsFrames()) return 0;
    const uint64_t frames = static_cast<uint64_t>(frameCount);
    // A loop frame outside the song goes back to its start.
    const uint64_t loop =
        loopFrame >= 0 && loopFrame < frameCount ? static_cast<uint64_t>(loopFrame) : 0;
    return (frames + (passes - 1) * (frames - loop)) * static_cast<uint64_t>(period);
}

uint32_t YmSong::seekExact(uint32_t ms) {
    chip.resetChip();
    endReached = 0;
    readEnded = 0;
    dropKeptPeriod();
    samplePosInFrame = 0;
    const int32_t period = samplesPerPeriod();
    if (playLengthFrames == 0 || !playsFrames() || period == 0 || !hasTimeControl() ||
        frameCount <= 0) {
        const uint32_t at = seek(ms);
        playedFrames =
            static_cast<uint64_t>(std::max(currentFrame, 0)) * static_cast<uint64_t>(period);
        return at;
    }
    // Through the passes of the play length: the first pass, then the loop
    // again and again.
    uint64_t frame = uint64_t{ms} * static_cast<uint64_t>(playerRate) / 1000;
    if (frame * static_cast<uint64_t>(period) >= playLengthFrames) frame = 0;
    playedFrames = frame * static_cast<uint64_t>(period);
    const uint64_t frames = static_cast<uint64_t>(frameCount);
    const uint64_t loop =
        loopFrame >= 0 && loopFrame < frameCount ? static_cast<uint64_t>(loopFrame) : 0;
    currentFrame =
        static_cast<int32_t>(frame < frames ? frame : loop + (frame - frames) % (frames - loop));
    return static_cast<uint32_t>(
        std::min<uint64_t>(frame * 1000 / static_cast<uint64_t>(playerRate), UINT32_MAX));
}

namespace {

// What read writes: 16-bit samples as rendered, or floats of them / 32768.
void put(Sample* out, const Sample* from, size_t count) {
    std::memcpy(out, from, count * sizeof(Sample));
}

void put(float* out, const Sample* from, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(from[i]) / 32768.0f;
}

// From a period rendered in the high mode: its values, or rounded.
void put(float* out, const float* from, size_t count) {
    std::memcpy(out, from, count * sizeof(float));
}

void put(Sample* out, const float* from, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = roundedSample(from[i]);
}

void clear(Sample* out, size_t count) { std::memset(out, 0, count * sizeof(Sample)); }
void clear(float* out, size_t count) { std::fill(out, out + count, 0.0f); }

// The fade over the last `fade` sample frames of a play length: frame p
// (counted from the song's start) of `frames` values at out is scaled by
// (fade - 1 - j) / (fade - 1), j = p - (length - fade), in integers, as
// tarvonel-wav has always faded; a fade of one frame is silence.
// In the high mode floats are scaled by the same ramp as floats.
template <typename T>
void fadeOut(T* out, int32_t frames, int32_t channels, uint64_t first, uint64_t length,
             uint64_t fade, bool highFloats) {
    const uint64_t start = length - fade;
    for (int32_t i = 0; i < frames; ++i) {
        const uint64_t p = first + static_cast<uint64_t>(i);
        if (p < start) continue;
        for (int32_t c = 0; c < channels; ++c) {
            T& value = out[i * channels + c];
            if (highFloats) {
                value = fade > 1
                            ? static_cast<T>(value * static_cast<float>(fade - 1 - (p - start)) /
                                             static_cast<float>(fade - 1))
                            : static_cast<T>(0);
                continue;
            }
            const int64_t sample = std::is_same_v<T, float>
                                       ? static_cast<int64_t>(std::lrint(value * 32768.0f))
                                       : static_cast<int64_t>(value);
            const int64_t faded = fade > 1 ? sample * static_cast<int64_t>(fade - 1 - (p - start)) /
                                                 static_cast<int64_t>(fade - 1)
                                           : 0;
            value = std::is_same_v<T, float> ? static_cast<T>(static_cast<float>(faded) / 32768.0f)
                                             : static_cast<T>(faded);
        }
    }
}

}  // namespace

template <typename T>
int32_t YmSong::read(T* out, int32_t frames) {
    if (frames <= 0) return 0;
    const int32_t channels = outputChannels;
    if (!loaded || paused || !holdsPlayableData()) {
        clear(out, static_cast<size_t>(frames) * static_cast<size_t>(channels));
        return frames;
    }
    if (!playsFrames()) {
        // Sample-mix and tracker songs have no frame periods to keep.
        if (readEnded || endReached) return 0;
        Sample* scratch = nullptr;
        if (std::is_same_v<T, Sample>) {
            scratch = reinterpret_cast<Sample*>(out);
        } else if (!holdPeriod(frames)) {
            return 0;
        } else {
            scratch = periodBuffer;
        }
        render(scratch, frames);
        if (!std::is_same_v<T, Sample>) {
            put(out, scratch, static_cast<size_t>(frames) * static_cast<size_t>(channels));
        }
        return frames;
    }
    const int32_t period = samplesPerPeriod();
    if (period == 0) {
        setErrorText(kErrorNoWholeSample);
        return 0;
    }
    if (readEnded || endReached) return 0;
    if (!holdPeriod(period)) return 0;
    samplePosInFrame = 0;
    int32_t done = 0;
    while (done < frames) {
        uint64_t allowed = UINT64_MAX;
        if (playLengthFrames != 0) {
            if (playedFrames >= playLengthFrames) {
                readEnded = 1;
                break;
            }
            allowed = playLengthFrames - playedFrames;
        }
        T* const at = out + static_cast<size_t>(done) * static_cast<size_t>(channels);
        int32_t n;
        if (periodKept > 0) {
            n = static_cast<int32_t>(
                std::min<uint64_t>(std::min(periodKept, frames - done), allowed));
            const size_t from = static_cast<size_t>(periodAt) * static_cast<size_t>(channels);
            const size_t values = static_cast<size_t>(n) * static_cast<size_t>(channels);
            if (periodIsFloat) {
                put(at, periodFloats + from, values);
            } else {
                put(at, periodBuffer + from, values);
            }
            periodKept -= n;
            periodAt += n;
        } else {
            // The next frame; at the song's end (looping off) what follows
            // is no part of the song.
            playFrame();
            if (endReached) {
                readEnded = 1;
                break;
            }
            // A whole period the caller has room for is rendered straight
            // into its buffer.
            const bool high = chip.isHighQuality();
            if (frames - done >= period && allowed >= uint64_t(period) &&
                (std::is_same_v<T, Sample> || high)) {
                if constexpr (std::is_same_v<T, Sample>) {
                    chip.renderBlock(at, period);
                } else {
                    chip.renderBlockFloat(at, period);
                }
                n = period;
            } else {
                if (high) {
                    chip.renderBlockFloat(periodFloats, period);
                } else {
                    chip.renderBlock(periodBuffer, period);
                }
                periodIsFloat = high;
                periodKept = period;
                periodAt = 0;
                continue;
            }
        }
        if (playLengthFrames != 0 && fadeFrames != 0 &&
            playedFrames + static_cast<uint64_t>(n) > playLengthFrames - fadeFrames) {
            fadeOut(at, n, channels, playedFrames, playLengthFrames, fadeFrames,
                    std::is_same_v<T, float> && chip.isHighQuality());
        }
        playedFrames += static_cast<uint64_t>(n);
        done += n;
    }
    return done;
}

template int32_t YmSong::read<Sample>(Sample* out, int32_t frames);
template int32_t YmSong::read<float>(float* out, int32_t frames);

// Room in periodBuffer for `frames` sample frames: made when a longer
// period than any before is first needed (a load or a change of output),
// never per call.
bool YmSong::holdPeriod(int32_t frames) {
    if (frames <= periodCapacity) return true;
    // Two channels of floats or of samples.
    void* grown = std::malloc(static_cast<size_t>(frames) * 2 * sizeof(float));
    if (grown == nullptr) {
        setErrorText(kErrorMalloc);
        return false;
    }
    std::free(periodBuffer);
    periodBuffer = static_cast<Sample*>(grown);
    periodFloats = static_cast<float*>(grown);
    periodCapacity = frames;
    return true;
}

// --- The probe -------------------------------------------------------------------

int32_t probeSong(const uint8_t* data, size_t size) {
    // An archive's first member: its first bytes, unpacked or stored.
    LhaOptions options;
    options.allLevels = true;
    options.stored = true;
    LhaMember member;
    switch (readLhaHeader(data, size, options, member)) {
        case LhaHeader::noArchive:
            break;
        case LhaHeader::member: {
            uint8_t first[kProbeMemberBytes];
            const uint32_t want = std::min<uint32_t>(member.unpackedSize, kProbeMemberBytes);
            if (member.method == LhaMethod::stored) {
                if (member.packedSize < want) return -1;
                std::memcpy(first, data + member.dataStart, want);
            } else {
                Lh5Unpacker* unpacker = new (std::nothrow) Lh5Unpacker;
                if (unpacker == nullptr) return -1;
                const bool made = unpacker->unpack(
                    data + member.dataStart, static_cast<int32_t>(member.packedSize), first, want);
                delete unpacker;
                if (!made) return -1;
            }
            const SongFormat* format = findSongFormat(first, want, true);
            return format != nullptr ? format->kind : -1;
        }
        default:
            return -1;
    }
    const SongFormat* format = findSongFormat(data, size, true);
    return format != nullptr ? format->kind : -1;
}

extern "C" {

int songSetOutput(YmSong* song, int32_t sampleRate, int32_t channels) {
    return song->setOutput(sampleRate, channels);
}
int songSetStereo(YmSong* song, int32_t layout, int32_t separation) {
    return song->setStereo(layout, separation);
}
int songSetVoiceMask(YmSong* song, uint32_t mask) { return song->setVoiceMask(mask); }
int songSetChipModel(YmSong* song, int32_t model) { return song->setChipModel(model); }
int32_t songRead(YmSong* song, int16_t* out, int32_t frames) { return song->read(out, frames); }
int songSetQuality(YmSong* song, int32_t quality) { return song->setQuality(quality); }
int32_t songGetQuality(YmSong* song) { return song->qualitySetting; }
int32_t songReadFloat(YmSong* song, float* out, int32_t frames) { return song->read(out, frames); }
void songSetPlayLength(YmSong* song, uint64_t frames, uint64_t fadeFrames) {
    song->setPlayLength(frames, fadeFrames);
}
uint64_t songGetPassLength(YmSong* song, uint32_t passes) { return song->passLength(passes); }
uint32_t songSeekExact(YmSong* song, uint32_t ms) { return song->seekExact(ms); }
int songGetFrame(YmSong* song, int32_t index, uint8_t row[16]) {
    if (!song->loaded || !song->playsFrames() || index < 0 || index >= song->frameCount ||
        song->frameData == nullptr) {
        return 0;
    }
    std::memcpy(row, song->frameData + static_cast<size_t>(index) * 16, 16);
    return 1;
}
int32_t songGetOutputRate(YmSong* song) { return song->replayRate; }
int32_t songGetOutputChannels(YmSong* song) { return song->outputChannels; }
int32_t songProbe(const void* data, int32_t size) {
    if (data == nullptr || size <= 0) return -1;
    return probeSong(static_cast<const uint8_t*>(data), static_cast<size_t>(size));
}

}  // extern "C"
