// The YM decoders: YM2, YM3 and YM3b (a magic and 14 register rows), YM5 and
// YM6 (a header, digidrums, texts and 16 register rows or frames).
//
// Each reads the input through SongInput, whose hold() and read() check
// every offset and size against the input's length first; a song too short
// for what it announces is LoadError::corrupted at once. The header's fields
// are read in the file's order, and header.reached follows them, so that a
// refusal or an error comes after the fields read before it.

#include <algorithm>
#include <cstring>

#include "song/byte_order.h"
#include "song/decoders.h"
#include "song/frame_order.h"
#include "song/heap_block.h"
#include "song/song_input.h"
#include "song/song_value.h"

namespace {

constexpr char kCheckString[] = "VoRtIxE!";
constexpr int32_t kYm5HeaderSize = 34;

// Attribute bit 1: the digidrum bytes are signed.
constexpr uint32_t kAttrDrumSigned = 2;

// The byte whose drum level (b x 255 / 6) is nearest the chip's volume for
// each 4-bit level: how 4-bit digidrums are played.

// Frames rearranged at a time when the stream comes from a file.
constexpr int64_t kTileFrames = 65536;

uint32_t be32(const uint8_t* p) { return peekBE32(p); }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

LoadError held(SongInput& input, uint64_t end) {
    const SongInput::Result result = input.hold(end);
    return result == SongInput::Result::ok ? LoadError::none : SongInput::errorOf(result);
}

// The kind's texts: what the song is and what plays it.
LoadError namesKind(SongValue& song, const char* kind) {
    song.typeText = copyText(kind);
    song.playerText = copyText("YM-Chip driver.");
    return song.typeText && song.playerText ? LoadError::none : LoadError::noMemory;
}

// The frames from a register-major stream of `rows` rows (14 or 16) of
// frameCount bytes at `at` in the input, of which the first `present` bytes
// are there (the rest read as 0): a frame block of frameCount x 16 bytes.
// From an input held whole it is made at once; from a file the stream is
// read a tile of frames at a time straight into the block, so that it is
// never held twice.
LoadError framesFromRows(SongInput& input, uint64_t at, int32_t rows, uint64_t present,
                         SongValue& song) {
    if (song.frameCount < 0) return LoadError::corrupted;
    const uint64_t frames = static_cast<uint64_t>(song.frameCount);
    const size_t size = static_cast<size_t>(frames * 16);
    HeapBytes block(allocateBlock(size));
    if (!block) return LoadError::framesNoMemory;
    if (input.isWhole()) {
        toFrameMajor(input.data() + at, present, block.get(), song.frameCount, 16);
    } else {
        HeapBytes tile(static_cast<uint8_t*>(std::malloc(16 * kTileFrames)));
        if (!tile) return LoadError::framesNoMemory;
        for (uint64_t first = 0; first < frames; first += kTileFrames) {
            const uint64_t count = std::min<uint64_t>(kTileFrames, frames - first);
            // Row k of the tile: register k of frames first to first + count,
            // from the stream where it has the bytes.
            for (int32_t k = 0; k < 16; ++k) {
                uint8_t* row = tile.get() + static_cast<uint64_t>(k) * count;
                const uint64_t rowStart = static_cast<uint64_t>(k) * frames + first;
                const uint64_t there =
                    k < rows && rowStart < present ? std::min(count, present - rowStart) : 0;
                if (there > 0) {
                    const SongInput::Result read = input.read(at + rowStart, there, row);
                    if (read != SongInput::Result::ok) return SongInput::errorOf(read);
                }
                std::memset(row + there, 0, static_cast<size_t>(count - there));
            }
            toFrameMajor(tile.get(), 16 * count, block.get() + first * 16,
                         static_cast<int64_t>(count), 16);
        }
    }
    song.holdData(static_cast<HeapBytes&&>(block), size);
    song.frameData = song.data.get();
    song.registersPerFrame = 16;
    song.streamBytes = size;
    song.attributes &= ~ATTR_INTERLEAVED;
    return LoadError::none;
}

// The same for a stream already frame-major: an input held whole keeps it
// where it is (completed with 0 when cut inside its last frames, in a block
// of its own); from a file it is read into a block of its own.
LoadError framesAsStored(SongInput& input, uint64_t at, uint64_t present, SongValue& song) {
    if (song.frameCount < 0) return LoadError::corrupted;
    const uint64_t size = static_cast<uint64_t>(song.frameCount) * 16;
    song.registersPerFrame = 16;
    if (input.isWhole() && present >= size) {
        song.holdData(static_cast<HeapBytes&&>(input.block()), input.size());
        song.frameData = song.data.get() + at;
        song.streamBytes = size;
        return LoadError::none;
    }
    HeapBytes block(allocateBlock(static_cast<size_t>(size)));
    if (!block) return LoadError::noMemory;
    const SongInput::Result read = input.read(at, present, block.get());
    if (read != SongInput::Result::ok) return SongInput::errorOf(read);
    std::memset(block.get() + present, 0, static_cast<size_t>(size - present));
    song.holdData(static_cast<HeapBytes&&>(block), size);
    song.frameData = song.data.get();
    song.streamBytes = size;
    return LoadError::none;
}

// YM3 and the kinds laid out as it is: the magic, 14 register rows of
// frameCount bytes and, for YM3b, a 4-byte little-endian loop frame at the
// very end. Their header is fixed; their texts are the same fixed words.
LoadError decodeYm3Layout(SongInput& input, SongValue& song, SongType type, int32_t trailer,
                          const char* kind, FrameEffects effects) {
    const uint64_t size = input.size();
    if (size < static_cast<uint64_t>(4 + trailer)) return LoadError::corrupted;
    song.type = type;
    song.effects = effects;
    song.frameCount = static_cast<int32_t>((size - 4 - static_cast<uint64_t>(trailer)) / 14);
    song.attributes = ATTR_INTERLEAVED | ATTR_TIME_CONTROL;
    song.clock = 1000000;
    song.playerRate = 50;
    SongHeader& header = song.header;
    header.frames = static_cast<uint32_t>(song.frameCount);
    header.clock = song.clock;
    header.playerRate = 50;
    header.reached = HeaderStage::skip;
    if (trailer > 0) {
        uint8_t last[4];
        const SongInput::Result read = input.read(size - 4, 4, last);
        if (read != SongInput::Result::ok) return SongInput::errorOf(read);
        song.loopFrame = static_cast<int32_t>(readLE32(last));
    }
    struct Text {
        HeapText SongValue::*field;
        const char* text;
        HeaderStage stage;
    };
    const Text texts[] = {
        {&SongValue::name, "Unknown", HeaderStage::name},
        {&SongValue::author, "Unknown", HeaderStage::author},
        {&SongValue::comment, "No comments", HeaderStage::comment},
    };
    for (const Text& t : texts) {
        song.*t.field = copyText(t.text);
        if (!(song.*t.field)) return LoadError::noMemory;
        header.reached = t.stage;
    }
    if (const LoadError named = namesKind(song, kind); named != LoadError::none) return named;
    // 14 rows of frameCount bytes; the two rows a YM3 frame lacks read as 0.
    const LoadError made =
        framesFromRows(input, 4, 14, 14 * static_cast<uint64_t>(song.frameCount), song);
    if (made == LoadError::none) header.reached = HeaderStage::stream;
    return made;
}

// Where the NUL-ended text at `at` ends (just past its NUL), holding it; 0
// with `error` set when it does not end inside the input.
uint64_t textEnd(SongInput& input, uint64_t at, LoadError& error) {
    for (uint64_t searched = at;;) {
        const uint8_t* data = input.data();
        const uint64_t held = input.held();
        if (searched < held) {
            const void* nul = std::memchr(data + searched, 0, static_cast<size_t>(held - searched));
            if (nul != nullptr)
                return static_cast<uint64_t>(static_cast<const uint8_t*>(nul) - data) + 1;
            searched = held;
        }
        if (held == input.size()) {
            error = LoadError::corrupted;
            return 0;
        }
        if (const SongInput::Result more = input.hold(held + 1); more != SongInput::Result::ok) {
            error = SongInput::errorOf(more);
            return 0;
        }
    }
}

// `count` digidrum records at `at`: a big-endian 32-bit size, then that many
// sample bytes, each stored in the form the chip's drum voice plays.
// Advances `at` past them.
LoadError readDrums(SongInput& input, uint64_t& at, uint16_t count, uint32_t songAttributes,
                    SongValue& song) {
    // Every record takes at least its 4-byte size.
    if (input.size() - at < 4 * uint64_t{count}) return LoadError::corrupted;
    if (!song.drums.make(count)) return LoadError::noMemory;
    // 4-bit levels play as the volume register's own.
    song.drums.fourBit = (songAttributes & ATTR_DRUM_4BIT) != 0;
    const uint8_t flip = (songAttributes & kAttrDrumSigned) != 0 ? 0x80 : 0x00;
    const bool fourBit = (songAttributes & ATTR_DRUM_4BIT) != 0;
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t sizeBytes[4];
        if (input.size() - at < 4) return LoadError::corrupted;
        if (const SongInput::Result read = input.read(at, 4, sizeBytes);
            read != SongInput::Result::ok) {
            return SongInput::errorOf(read);
        }
        at += 4;
        const uint32_t size = be32(sizeBytes);
        if (input.size() - at < size) return LoadError::corrupted;
        DrumSample& drum = song.drums.entries[i];
        if (size > 0) {
            drum.data = allocateBlock(size);
            if (drum.data == nullptr) return LoadError::noMemory;
            if (const SongInput::Result read = input.read(at, size, drum.data);
                read != SongInput::Result::ok) {
                return SongInput::errorOf(read);
            }
        }
        drum.size = size;
        for (uint32_t b = 0; b < size; ++b) {
            const uint8_t value = static_cast<uint8_t>(drum.data[b] ^ flip);
            drum.data[b] = fourBit ? static_cast<uint8_t>(value & 15) : value;
        }
        at += size;
    }
    return LoadError::none;
}

LoadError decodeYm5Or6(SongInput& input, SongValue& song, bool ym6) {
    if (const LoadError e = held(input, kYm5HeaderSize); e != LoadError::none) return e;
    // Most songs of real collections carry a check string of their own; the
    // players play them whatever it holds, and the converter decides.
    std::memcpy(song.checkString, input.data() + 4, 8);
    song.hasCheckString = true;
    const uint8_t* header = input.data();
    SongHeader& h = song.header;
    h.frames = be32(header + 12);
    h.reached = HeaderStage::frames;
    h.attributes = be32(header + 16);
    h.reached = HeaderStage::attributes;
    h.drums = be16(header + 20);
    h.reached = HeaderStage::drums;
    h.clock = be32(header + 22);
    h.reached = HeaderStage::clock;
    h.playerRate = be16(header + 26);
    h.reached = HeaderStage::playerRate;
    h.loopFrame = be32(header + 28);
    h.reached = HeaderStage::loopFrame;
    h.skip = be16(header + 32);
    h.reached = HeaderStage::skip;
    song.frameCount = static_cast<int32_t>(h.frames);
    song.clock = h.clock;
    song.playerRate = h.playerRate;
    song.loopFrame = static_cast<int32_t>(h.loopFrame);

    // The skipped bytes are kept for the converter's file, which keeps them
    // right after their count, where a reader honouring it skips them.
    uint64_t at = kYm5HeaderSize;
    if (const LoadError e = held(input, at + h.skip); e != LoadError::none) return e;
    h.skipped.reset(allocateBlock(h.skip));
    if (!h.skipped) return LoadError::noMemory;
    std::memcpy(h.skipped.get(), input.data() + at, h.skip);
    at += h.skip;

    if (h.drums != 0) {
        if (const LoadError e = readDrums(input, at, h.drums, h.attributes, song);
            e != LoadError::none) {
            return e;
        }
    }

    struct SongText {
        HeapText SongValue::*field;
        HeaderStage stage;
    };
    static constexpr SongText kTexts[] = {
        {&SongValue::name, HeaderStage::name},
        {&SongValue::author, HeaderStage::author},
        {&SongValue::comment, HeaderStage::comment},
    };
    for (const SongText& t : kTexts) {
        LoadError error = LoadError::none;
        const uint64_t end = textEnd(input, at, error);
        if (end == 0) return error;
        song.*t.field = copyText(reinterpret_cast<const char*>(input.data() + at));
        if (!(song.*t.field)) return LoadError::noMemory;
        at = end;
        h.reached = t.stage;
    }

    song.type = ym6 ? SONG_YM6 : SONG_YM5;
    song.effects = ym6 ? FrameEffects::ym6 : FrameEffects::ym5;
    const char* kind =
        h.drums == 0 ? (ym6 ? "YM 6" : "YM 5") : (ym6 ? "YM 6 (digidrums)" : "YM 5 (digidrums)");

    // A stream that ends inside its last register row is completed with 0;
    // one that is shorter still is refused.
    const uint64_t available = input.size() - at;
    const uint64_t needed = 16 * uint64_t{h.frames};
    if (available < needed) {
        const uint64_t missing = needed - available;
        if (missing >= h.frames) return LoadError::corrupted;
        h.streamShortBy = missing;
    }
    h.reached = HeaderStage::stream;
    const uint64_t present = std::min(available, needed);
    song.attributes = h.attributes | ATTR_TIME_CONTROL;
    if (const LoadError named = namesKind(song, kind); named != LoadError::none) return named;
    return (song.attributes & ATTR_INTERLEAVED) != 0 ? framesFromRows(input, at, 16, present, song)
                                                     : framesAsStored(input, at, present, song);
}

}  // namespace

bool DrumTable::make(int32_t n) {
    clear();
    entries = static_cast<DrumSample*>(std::calloc(static_cast<size_t>(n), sizeof(DrumSample)));
    if (entries == nullptr) return n == 0;
    count = n;
    return true;
}

void DrumTable::clear() {
    for (int32_t i = 0; i < count; ++i) std::free(entries[i].data);
    std::free(entries);
    entries = nullptr;
    count = 0;
}

LoadError decodeYm2(SongInput& input, SongValue& song) {
    return decodeYm3Layout(input, song, SONG_YM2, 0, "YM 2", FrameEffects::ym2Drums);
}

LoadError decodeYm3(SongInput& input, SongValue& song) {
    return decodeYm3Layout(input, song, SONG_YM3, 0, "YM 3", FrameEffects::none);
}

LoadError decodeYm3b(SongInput& input, SongValue& song) {
    return decodeYm3Layout(input, song, SONG_YM3, 4, "YM 3b", FrameEffects::none);
}

LoadError decodeYm5(SongInput& input, SongValue& song) { return decodeYm5Or6(input, song, false); }

LoadError decodeYm6(SongInput& input, SongValue& song) { return decodeYm5Or6(input, song, true); }

bool isStandardCheckString(const uint8_t check[8]) {
    return std::memcmp(check, kCheckString, 8) == 0;
}
