// songRead and songReadFloat: whole frame periods, however the calls are
// sized; the play length and its fade; exact seeks.
//
// State (ReadState, in the song object): the period rendered last, in the
// period buffer, of which `kept` sample frames from `at` on are still to be
// given out (0 after a load, a seek, a change of output or a songRender
// call); `played`, the sample frames given out since the song's start, as
// seeks place it, against the play length; `ended`, set once a read has met
// the song's or the play length's end: later calls give 0. Every period a
// read renders begins with its frame, exactly as songRender called with one
// period does, so the output is the same however the calls are sized.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "song/song_texts.h"
#include "song/ym_song.h"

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

void put(Sample* out, const float* from, size_t count) { roundSamples(from, out, count); }

template <typename T>
void clear(T* out, size_t count) {
    std::fill(out, out + count, T{0});
}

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

// Room in the period buffer for `frames` sample frames, two channels of
// floats or of samples: made when a longer period than any before is first
// needed (a load or a change of output), never per call.
bool YmSong::holdPeriod(int32_t frames) {
    if (frames <= periodCapacity) return true;
    HeapBytes grown(
        static_cast<uint8_t*>(std::malloc(static_cast<size_t>(frames) * 2 * sizeof(float))));
    if (!grown) {
        errorText = kErrorMalloc;
        return false;
    }
    periodBuffer = static_cast<HeapBytes&&>(grown);
    periodCapacity = frames;
    return true;
}

template <typename T>
int32_t YmSong::read(T* out, int32_t frames) {
    if (frames <= 0) return 0;
    const int32_t channels = control.channels;
    if (player == nullptr || paused) {
        clear(out, static_cast<size_t>(frames) * static_cast<size_t>(channels));
        return frames;
    }
    if (framePlayer == nullptr) {
        // Sample-mix and tracker songs have no frame periods to keep.
        if (reading.ended || player->ended()) return 0;
        if constexpr (std::is_same_v<T, Sample>) {
            render(out, frames);
        } else {
            if (!holdPeriod(frames)) return 0;
            render(reinterpret_cast<Sample*>(periodBuffer.get()), frames);
            put(out, reinterpret_cast<const Sample*>(periodBuffer.get()),
                static_cast<size_t>(frames) * static_cast<size_t>(channels));
        }
        return frames;
    }
    FramePlayer& frame = *framePlayer;
    const int32_t period = frame.periodFrames();
    if (period == 0) {
        errorText = kErrorNoWholeSample;
        return 0;
    }
    if (reading.ended || frame.ended()) return 0;
    if (!holdPeriod(period)) return 0;
    frame.restartPeriod();
    float* const periodFloats = reinterpret_cast<float*>(periodBuffer.get());
    int32_t done = 0;
    while (done < frames) {
        uint64_t allowed = UINT64_MAX;
        if (reading.playLength != 0) {
            if (reading.played >= reading.playLength) {
                reading.ended = true;
                break;
            }
            allowed = reading.playLength - reading.played;
        }
        T* const at = out + static_cast<size_t>(done) * static_cast<size_t>(channels);
        int32_t n;
        if (reading.kept > 0) {
            n = static_cast<int32_t>(
                std::min<uint64_t>(std::min(reading.kept, frames - done), allowed));
            const size_t from = static_cast<size_t>(reading.at) * static_cast<size_t>(channels);
            const size_t values = static_cast<size_t>(n) * static_cast<size_t>(channels);
            if (reading.isFloat) {
                put(at, periodFloats + from, values);
            } else {
                put(at, reinterpret_cast<const Sample*>(periodBuffer.get()) + from, values);
            }
            reading.kept -= n;
            reading.at += n;
        } else {
            // The next frame; at the song's end (looping off) what follows
            // is no part of the song.
            frame.playFrame();
            if (frame.ended()) {
                reading.ended = true;
                break;
            }
            // A whole period the caller has room for is rendered straight
            // into its buffer.
            const int32_t length = frame.playedPeriod();
            const bool high = chip.isHighQuality();
            if (frames - done >= length && allowed >= uint64_t(length) &&
                (std::is_same_v<T, Sample> || high)) {
                frame.renderSpan(at, length);
                n = length;
            } else {
                if (high) {
                    frame.renderSpan(periodFloats, length);
                } else {
                    frame.renderSpan(reinterpret_cast<Sample*>(periodBuffer.get()), length);
                }
                reading.isFloat = high;
                reading.kept = length;
                reading.at = 0;
                continue;
            }
        }
        if (reading.playLength != 0 && reading.fade != 0 &&
            reading.played + static_cast<uint64_t>(n) > reading.playLength - reading.fade) {
            fadeOut(at, n, channels, reading.played, reading.playLength, reading.fade,
                    std::is_same_v<T, float> && chip.isHighQuality());
        }
        reading.played += static_cast<uint64_t>(n);
        done += n;
    }
    return done;
}

template int32_t YmSong::read<Sample>(Sample* out, int32_t frames);
template int32_t YmSong::read<float>(float* out, int32_t frames);

void YmSong::setPlayLength(uint64_t frames, uint64_t fade) {
    songFade = false;
    reading.playLength = frames;
    reading.fade = std::min(fade, frames);
    reading.ended = false;
    control.playLengthSet = frames != 0;
}

// The output sample at which frame t of the song's time starts (for a song
// whose rate gives whole samples).
uint64_t YmSong::startOf(uint64_t t) const {
    return periodStart(t, control.outputRate, song.playerRate);
}

void YmSong::applySongFade() {
    if (!songFade) return;
    if (samplesPerPeriod() == 0) {
        reading.playLength = reading.fade = 0;
        control.playLengthSet = false;
        return;
    }
    const int32_t frames = std::max(song.frameCount, 0);
    reading.playLength = startOf(static_cast<uint64_t>(frames));
    reading.fade = reading.playLength -
                   startOf(static_cast<uint64_t>(frames - std::clamp(song.fadeFrames, 0, frames)));
    control.playLengthSet = reading.playLength != 0;
}

uint64_t YmSong::passLength(uint32_t passes) const {
    const int32_t period = samplesPerPeriod();
    const int32_t frameCount = song.frameCount;
    if (passes == 0 || period == 0 || frameCount <= 0) return 0;
    const uint64_t frames = static_cast<uint64_t>(frameCount);
    // A loop frame outside the song goes back to its start.
    const uint64_t loop = song.loopFrame >= 0 && song.loopFrame < frameCount
                              ? static_cast<uint64_t>(song.loopFrame)
                              : 0;
    return startOf(frames + (passes - 1) * (frames - loop));
}

uint32_t YmSong::seekExact(uint32_t ms) {
    chip.resetChip();
    if (player != nullptr) player->forgetEnd();
    reading.ended = false;
    reading.kept = 0;
    if (framePlayer != nullptr) framePlayer->restartPeriod();
    const int32_t period = samplesPerPeriod();
    const int32_t frameCount = song.frameCount;
    if (reading.playLength == 0 || framePlayer == nullptr || period == 0 || !seekable() ||
        frameCount <= 0) {
        const uint32_t at = seek(ms);
        const int32_t current = player != nullptr ? player->currentFrame() : 0;
        reading.played = period == 0 ? 0 : startOf(static_cast<uint64_t>(std::max(current, 0)));
        return at;
    }
    // Through the passes of the play length: the first pass, then the loop
    // again and again.
    const uint64_t rate = static_cast<uint64_t>(song.playerRate);
    uint64_t frame = uint64_t{ms} * rate / 1000;
    if (startOf(frame) >= reading.playLength) frame = 0;
    reading.played = startOf(frame);
    const uint64_t frames = static_cast<uint64_t>(frameCount);
    const uint64_t loop = song.loopFrame >= 0 && song.loopFrame < frameCount
                              ? static_cast<uint64_t>(song.loopFrame)
                              : 0;
    framePlayer->moveTo(
        static_cast<int32_t>(frame < frames ? frame : loop + (frame - frames) % (frames - loop)),
        frame);
    return static_cast<uint32_t>(std::min<uint64_t>(frame * 1000 / rate, UINT32_MAX));
}
