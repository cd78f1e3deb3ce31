/*
 * Mixes sampled voices, line by line, into an output buffer. render counts down the samples of the
 * current line; when none are left, playLine loads the next line into the voices, and mixVoice
 * adds each one through the volume table. That table starts all zero, so makeVolumeTable has to
 * run before anything is heard. rewind and seek only move line_: what is left of the current line
 * still plays out first.
 */
#include "song/tracker_player.h"

#include <algorithm>
#include <cmath>

uint32_t trackerStep(int32_t frequency, int32_t rate) {
    const double step = std::trunc(static_cast<double>(frequency) * 65536.0 / rate);
    return static_cast<uint32_t>(std::fmod(step, 4294967296.0));
}

TrackerPlayer::TrackerPlayer(HeapBytes lines, int32_t lineCount, int32_t voiceCount,
                             DrumTable instruments, const PlayControl& control)
    : lines_(static_cast<HeapBytes&&>(lines)),
      lineCount_(lineCount),
      voiceCount_(voiceCount),
      instruments_(static_cast<DrumTable&&>(instruments)),
      control_(control) {}

void TrackerPlayer::makeVolumeTable(int32_t volumePercent) {
    for (TrackerVoice& v : voices_) v.running = 0;
    lineSamplesLeft_ = 0;
    // Sharing full scale among the voices keeps their sum within 16 bits up to 100 percent: for 4
    // voices c is 64, the lowest entry is -128 x 64 x 63 / 64 = -8064, and four of those make
    // -32256.
    const int32_t c = (volumePercent * 256) / (voiceCount_ * 100);
    for (int32_t v = 0; v < 64; ++v) {
        for (int32_t k = 0; k < 256; ++k) {
            volumeTable_[v][k] = static_cast<int16_t>(((k - 128) * c * v) / 64);
        }
    }
}

void TrackerPlayer::rewind() { line_ = 0; }

void TrackerPlayer::playLine() {
    if (line_ < 0 || line_ >= lineCount_) line_ = 0;
    const uint8_t* line =
        lines_.get() + static_cast<size_t>(line_) * static_cast<size_t>(voiceCount_) * 4;
    for (int32_t i = 0; i < voiceCount_; ++i) {
        // Bytes 03 60 1F 40 mean instrument 3, loop on, volume 32, 8000 Hz.
        const uint8_t* b = line + 4 * i;
        TrackerVoice& voice = voices_[i];
        voice.frequency = b[2] * 256 + b[3];
        if (voice.frequency != 0) {
            voice.volume = b[1] & 0x3F;
            voice.loop = b[1] & 0x40;
            // 0xFF keeps the instrument and its read position, so a line can change volume or
            // frequency without restarting the sound; a stopped voice stays stopped.
            if (b[0] != 0xFF) {
                const DrumSample& instrument = instruments_.entries[b[0]];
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
    // line_ names the line to come while this one sounds, so position and currentFrame run one
    // ahead.
    if (++line_ >= lineCount_) {
        if (!control_.loop) ended_ = true;
        line_ = 0;
    }
}

void TrackerPlayer::mixVoice(TrackerVoice& voice, Sample* buffer, int32_t count) {
    if (!voice.running) return;
    const int16_t* row = volumeTable_[voice.volume & 0x3F];
    const uint32_t step = trackerStep(voice.frequency, control_.outputRate);
    const uint32_t end = voice.sampleSize << 16;
    const uint32_t back = voice.sampleRepeat << 16;
    uint32_t pos = voice.samplePos;
    for (int32_t n = 0; n < count; ++n) {
        const uint32_t i = pos >> 16;
        const int32_t s0 = row[voice.sampleData[i]];
        int32_t s1 = s0;
        // The last byte has no successor, so its value is held.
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
            // Keeps the fraction: with 1000 bytes and a repeat of 200, position 1000.5 becomes
            // 800.5.
            pos = static_cast<uint32_t>(next - back);
        } else {
            pos = static_cast<uint32_t>(next);
        }
    }
    voice.samplePos = pos;
}

void TrackerPlayer::render(Sample* buffer, int32_t count) {
    // Mixed in one channel, then heard on as many as the output has.
    Sample* const start = buffer;
    const int32_t total = count;
    std::fill(buffer, buffer + count, Sample{0});
    do {
        if (lineSamplesLeft_ == 0) {
            playLine();
            if (ended_) break;
            lineSamplesLeft_ = control_.outputRate / kLinesPerSecond;
        }
        // A line may span calls: at 44100 Hz it lasts 882 samples, so a first call for 1000 plays
        // one line and 118 samples of the next, leaving 764.
        const int32_t len = std::min(lineSamplesLeft_, count);
        lineSamplesLeft_ -= len;
        if (len > 0) {
            for (int32_t v = 0; v < voiceCount_; ++v) mixVoice(voices_[v], buffer, len);
            buffer += len;
            count -= len;
        }
    } while (count > 0);
    if (control_.channels == 2) spreadOverTwoChannels(start, total);
}

uint64_t TrackerPlayer::lengthMs() const {
    return static_cast<uint64_t>(lineCount_) * 1000 / kLinesPerSecond;
}

uint32_t TrackerPlayer::position() const {
    const uint64_t ms = static_cast<uint64_t>(std::max(line_, 0)) * 1000 / kLinesPerSecond;
    return static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
}

uint32_t TrackerPlayer::seek(uint32_t ms) {
    if (ms >= std::min<uint64_t>(lengthMs(), UINT32_MAX)) ms = 0;
    line_ = static_cast<int32_t>(uint64_t{ms} * kLinesPerSecond / 1000);
    return ms;
}
