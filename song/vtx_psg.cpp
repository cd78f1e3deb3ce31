// The VTX and PSG decoders (formats: song/vtx_psg.h).
//
// Both read the whole input, which the format table holds before their rows
// are tried, and check every offset against it. The converter shows and
// writes what they make as a YM6 song's header (song/convert.cpp), once they
// have read it whole: a damaged song is refused with its reason alone.

#include "song/vtx_psg.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "lh5/lh5_unpacker.h"
#include "song/byte_order.h"
#include "song/decoders.h"
#include "song/frame_order.h"
#include "song/heap_block.h"
#include "song/song_input.h"
#include "song/song_value.h"

namespace {

constexpr uint32_t kLowestClock = 100000;
constexpr uint32_t kHighestClock = 10000000;
constexpr uint32_t kPsgClock = 1773400;
// The longest PSG song taken: a day at its rate.
constexpr uint64_t kMostPsgSeconds = 24 * 3600;

uint32_t le32(const uint8_t* p) { return readLE32(p); }
uint16_t le16(const uint8_t* p) { return readLE16(p); }

// Where the NUL-ended text at `at` ends (just past its NUL), or 0 when it
// does not end inside the size bytes.
size_t textEndIn(const uint8_t* data, size_t size, size_t at) {
    if (at >= size) return 0;
    const void* nul = std::memchr(data + at, 0, size - at);
    return nul == nullptr ? 0 : static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) + 1;
}

// The layout a VTX stereo byte names, as SongDetails gives it.
int32_t layoutOf(uint8_t stereo) { return stereo <= 6 ? stereo + 1 : STEREO_MONO; }

}  // namespace

bool readVtxHeader(const uint8_t* data, size_t size, bool prefix, VtxHeader* out) {
    VtxHeader h;
    h.older = data[0] == 'A' || data[0] == 'Y';
    const size_t fixed = h.older ? 14 : 16;
    if (size < fixed) return false;
    h.ym = data[0] == 'y' || data[0] == 'Y';
    h.stereo = data[2] & 7;
    h.loopFrame = le16(data + 3);
    h.clock = le32(data + 5);
    h.rate = data[9];
    if (h.clock < kLowestClock || h.clock > kHighestClock || h.rate == 0) return false;
    if (h.older) {
        h.unpackedSize = le32(data + 10);
    } else {
        h.year = le16(data + 10);
        h.unpackedSize = le32(data + 12);
    }
    h.textCount = h.older ? 2 : 5;
    size_t at = fixed;
    for (int32_t i = 0; i < h.textCount; ++i) {
        h.texts[i] = at;
        at = textEndIn(data, size, at);
        // A text that runs past a prefix may end in the bytes after it.
        if (at == 0) return prefix;
    }
    h.streamStart = at;
    if (out != nullptr) *out = h;
    return true;
}

void maskFrame(uint8_t frame[16]) {
    static constexpr uint8_t kMasks[14] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F,
                                           0x3F, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0xFF};
    for (int r = 0; r < 13; ++r) frame[r] &= kMasks[r];
    if (frame[13] != 0xFF) frame[13] &= 0x0F;
    frame[14] = 0;
    frame[15] = 0;
}

int32_t psgPlayerRate(const uint8_t* data, size_t size) {
    const uint8_t version = size > 4 ? data[4] : 0;
    const uint8_t rate = size > 5 ? data[5] : 0;
    return version >= 10 && rate != 0 ? rate : 50;
}

uint64_t runPsg(const uint8_t* data, size_t size, uint64_t most, uint8_t* rows) {
    // The registers as written so far, from the chip's reset state, and
    // whether the open frame has written register 13.
    uint8_t state[14] = {};
    state[7] = 0xFF;
    bool wroteShape = false;
    bool open = false;   // a frame has been opened and not yet stored
    bool wrote = false;  // a register was written before any frame opened
    uint64_t frames = 0;
    // Stores the open frame: the state after its writes.
    auto store = [&] {
        if (rows != nullptr) {
            uint8_t* row = rows + 16 * frames;
            std::memcpy(row, state, 13);
            row[13] = wroteShape ? static_cast<uint8_t>(state[13] & 0x0F) : 0xFF;
            maskFrame(row);
        }
        ++frames;
        wroteShape = false;
    };
    for (size_t at = 16; at < size && frames <= most;) {
        const uint8_t command = data[at++];
        if (command == 0xFF || command == 0xFE) {
            uint64_t opened = 1;
            if (command == 0xFE) {
                if (at >= size) break;
                opened = 4 * uint64_t{data[at++]};
            }
            for (uint64_t i = 0; i < opened && frames <= most; ++i) {
                if (open) store();
                open = true;
            }
        } else if (command == 0xFD) {
            break;
        } else {
            // A register write, or two bytes for another device.
            if (at >= size) break;
            const uint8_t value = data[at++];
            if (command < 14) {
                state[command] = value;
                if (command == 13) wroteShape = true;
                wrote = true;
            }
        }
    }
    // The last frame, or the one a song of writes alone makes.
    if ((open || wrote) && frames <= most) store();
    return frames;
}

// --- VTX ---------------------------------------------------------------------------

LoadError decodeVtx(SongInput& input, SongValue& song) {
    const uint8_t* data = input.data();
    const size_t size = static_cast<size_t>(input.size());
    VtxHeader h;
    if (!readVtxHeader(data, size, false, &h)) return LoadError::corrupted;
    if (h.unpackedSize == 0 || h.unpackedSize % 14 != 0) return LoadError::vtxSize;
    const int32_t packed = static_cast<int32_t>(size - h.streamStart);
    if (h.unpackedSize > Lh5Unpacker::maxUnpackedSize(packed)) return LoadError::packedDamaged;
    HeapBytes unpacked(allocateBlock(h.unpackedSize));
    Lh5Unpacker* unpacker = new (std::nothrow) Lh5Unpacker;
    if (!unpacked || unpacker == nullptr) {
        delete unpacker;
        return LoadError::archiveTooLarge;
    }
    const bool whole =
        unpacker->unpack(data + h.streamStart, packed, unpacked.get(), h.unpackedSize);
    delete unpacker;
    if (!whole) return LoadError::packedDamaged;

    const auto text = [&](int32_t i) { return reinterpret_cast<const char*>(data + h.texts[i]); };
    song.name = copyText(text(0));
    song.author = copyText(text(1));
    song.comment = copyText(h.older ? "" : text(4));
    if (!h.older) {
        song.program = copyText(text(2));
        song.tracker = copyText(text(3));
    }
    if (!song.name || !song.author || !song.comment ||
        (!h.older && (!song.program || !song.tracker))) {
        return LoadError::noMemory;
    }

    // 14 rows of frameCount bytes become frames of 16, masked to the bits
    // the chip uses.
    song.frameCount = static_cast<int32_t>(h.unpackedSize / 14);
    const size_t frames = static_cast<size_t>(song.frameCount);
    HeapBytes block(allocateBlock(frames * 16));
    if (!block) return LoadError::framesNoMemory;
    toFrameMajor(unpacked.get(), h.unpackedSize, block.get(), song.frameCount, 16);
    for (size_t f = 0; f < frames; ++f) maskFrame(block.get() + 16 * f);
    song.holdData(static_cast<HeapBytes&&>(block), frames * 16);
    song.frameData = song.data.get();
    song.registersPerFrame = 16;
    song.streamBytes = frames * 16;
    song.attributes = ATTR_TIME_CONTROL;

    song.type = SONG_VTX;
    song.effects = FrameEffects::none;
    song.year = h.year;
    song.chipModel = h.ym ? CHIP_YM2149 : CHIP_AY8910;
    song.stereoLayout = layoutOf(h.stereo);
    song.loopFrame = h.loopFrame;
    song.clock = h.clock;
    song.playerRate = h.rate;
    song.typeText = copyText(h.ym ? "VTX (YM2149)" : "VTX (AY-3-8910)");
    song.playerText = copyText("YM-Chip driver.");
    return song.typeText && song.playerText ? LoadError::none : LoadError::noMemory;
}

// --- PSG ---------------------------------------------------------------------------

LoadError decodePsg(SongInput& input, SongValue& song) {
    const uint8_t* data = input.data();
    const size_t size = static_cast<size_t>(input.size());
    const int32_t rate = psgPlayerRate(data, size);
    // Counted first, allocating nothing: a few bytes of 0xFE 0xFF make
    // thousands of frames.
    const uint64_t most = kMostPsgSeconds * static_cast<uint64_t>(rate);
    const uint64_t frames = runPsg(data, size, most, nullptr);
    if (frames == 0) return LoadError::psgEmpty;
    if (frames > most) return LoadError::psgTooLong;
    HeapBytes rows(allocateBlock(static_cast<size_t>(frames * 16)));
    if (!rows) return LoadError::noMemory;
    runPsg(data, size, most, rows.get());
    song.name = copyText("");
    song.author = copyText("");
    song.comment = copyText("");
    if (!song.name || !song.author || !song.comment) return LoadError::noMemory;
    song.holdData(static_cast<HeapBytes&&>(rows), frames * 16);
    song.frameData = song.data.get();
    song.frameCount = static_cast<int32_t>(frames);
    song.streamBytes = frames * 16;
    song.registersPerFrame = 16;
    song.attributes = ATTR_TIME_CONTROL;
    song.type = SONG_PSG;
    song.effects = FrameEffects::none;
    song.chipModel = CHIP_AY8910;
    song.stereoLayout = STEREO_ABC;
    song.loopFrame = 0;
    song.clock = kPsgClock;
    song.playerRate = rate;
    song.typeText = copyText("PSG");
    song.playerText = copyText("YM-Chip driver.");
    return song.typeText && song.playerText ? LoadError::none : LoadError::noMemory;
}
