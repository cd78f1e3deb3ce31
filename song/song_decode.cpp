// Song recognition, the YM decoders and the converted file.
//
// decodeSong finds the song's row in the format table (song/song_formats.h)
// and runs its decoder. Every decoder reads the input through a SongInput,
// whose hold() and read() check each offset and size against the input's
// length before anything is read; a song that is too short for what it
// announces goes to corrupted(), the one "bad data" result. What a decoder
// finds goes to the load's sink (song/decode_sink.h): printed and written by
// the converter's, nowhere for the play loader's. The YM decoders call the
// sink in the order the converter prints and writes, field by field, so
// that a refusal comes after the lines printed before it.
//
// Every decoder leaves frameCount frames of 16 bytes, frame-major, at
// frameData, and the kind of effects the frames carry (frameEffects).

#include <algorithm>
#include <cstring>

#include "song/byte_order.h"
#include "song/decode_sink.h"
#include "song/frame_order.h"
#include "song/heap_block.h"
#include "song/song_formats.h"
#include "song/song_input.h"
#include "song/ym_song.h"

namespace {

constexpr char kCheckString[] = "VoRtIxE!";
constexpr char kOutputMagic[] = "YM6!VoRtIxE!";
constexpr int32_t kYm5HeaderSize = 34;

// Attribute bit 1: the digidrum bytes are signed.
constexpr uint32_t kAttrDrumSigned = 2;

// The byte whose drum level (b x 255 / 6) is nearest the chip's volume for
// each 4-bit level: how 4-bit digidrums are played.
constexpr uint8_t kDrum4BitBytes[16] = {0, 1, 2, 3, 5, 6, 9, 12, 18, 24, 36, 49, 73, 103, 166, 255};

// Frames rearranged at a time when the stream comes from a file.
constexpr int64_t kTileFrames = 65536;

uint32_t be32(const uint8_t* p) { return peekBE32(p); }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

// --- The converter's sink ------------------------------------------------------

void ConverterSink::begin() { bytes(reinterpret_cast<const uint8_t*>(kOutputMagic), 12); }

void ConverterSink::show(const char* label, int32_t value) {
    std::printf("%s:%d \r\n", label, value);
}

void ConverterSink::write(uint32_t value, int count) {
    if (output_ != nullptr) writeBE(output_, value, count);
}

void ConverterSink::bytes(const uint8_t* data, size_t count) {
    if (output_ != nullptr && count > 0) std::fwrite(data, 1, count, output_);
}

// Shows a song text between its label and " \r\n", with every control byte
// shown as "?", so that a song cannot drive the terminal; the file gets the
// text byte for byte.
void ConverterSink::text(const char* label, const char* text) {
    std::fputs(label, stdout);
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        std::putchar(c < 0x20 || c == 0x7F ? '?' : c);
    }
    std::fputs(" \r\n", stdout);
    bytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text) + 1);
}

void ConverterSink::checkStringReplaced(const uint8_t* found) {
    char shown[9];
    for (int i = 0; i < 8; ++i)
        shown[i] = found[i] < 0x20 || found[i] == 0x7F ? '?' : static_cast<char>(found[i]);
    shown[8] = '\0';
    std::printf("Warning: the check string is \"%s\", not \"%s\"; the output file has \"%s\".\r\n",
                shown, kCheckString, kCheckString);
}

void ConverterSink::streamShort(uint64_t missing) {
    std::printf("Warning: the register stream is %d bytes short, the missing bytes are 0.\r\n",
                static_cast<int32_t>(missing));
}

void ConverterSink::frames(const uint8_t* rows, size_t count) { bytes(rows, 16 * count); }

bool ConverterSink::finish() {
    bytes(reinterpret_cast<const uint8_t*>("End!"), 4);
    return output_ == nullptr || (std::fflush(output_) == 0 && !std::ferror(output_));
}

const char* ConverterSink::refuse(const char* message) {
    std::printf("%s\r\n", message);
    return nullptr;
}

// --- Shared steps ----------------------------------------------------------------

int YmSong::corrupted() {
    setErrorText(kErrorCorrupted);
    return 0;
}

int YmSong::inputFailed(SongInput::Result result) {
    setErrorText(result == SongInput::Result::noMemory ? kErrorMalloc : kErrorCorrupted);
    return 0;
}

int YmSong::refuse(DecodeSink& sink, const char* message) {
    if (const char* error = sink.refuse(message)) setErrorText(error);
    return 0;
}

int YmSong::decodeSong(SongInput& input, DecodeSink& sink) {
    if (input.size() < 4) return corrupted();
    const SongFormat* found = nullptr;
    for (size_t i = 0; i < kSongFormatCount && found == nullptr; ++i) {
        const SongFormat& row = kSongFormats[i];
        if (row.wholeInput) {
            if (const SongInput::Result held = input.hold(input.size());
                held != SongInput::Result::ok) {
                return inputFailed(held);
            }
        }
        if (row.recognise(input.data(), static_cast<size_t>(input.held()), false)) found = &row;
    }
    if (found == nullptr) {
        setErrorText(kErrorUnknownFormat);
        return 0;
    }
    const char* refusal = sink.converts()            ? found->converterRefusal
                          : found->decode == nullptr ? found->refusal
                                                     : nullptr;
    if (refusal != nullptr) return refuse(sink, refusal);
    // Kept through the decoding; a refused load's forget clears it.
    format = found;
    return (this->*found->decode)(input, sink);
}

// The texts every song keeps, made from fixed words: YM2 and YM3 songs have
// none of their own.
int YmSong::fixedTexts(DecodeSink& sink, const char* name, const char* author,
                       const char* comment) {
    struct Text {
        char* YmSong::*field;
        const char* label;
        const char* text;
    };
    const Text texts[] = {
        {&YmSong::songName, "Song name:", name},
        {&YmSong::songAuthor, "Song author:", author},
        {&YmSong::songComment, "Song comment:", comment},
    };
    for (const Text& t : texts) {
        this->*t.field = duplicateText(t.text);
        if (this->*t.field == nullptr) {
            setErrorText(kErrorMalloc);
            return 0;
        }
        sink.text(t.label, this->*t.field);
    }
    return 1;
}

// The song's frames from a register-major stream of `rows` rows (14 or 16)
// of frameCount bytes at `at` in the input, of which the first `present`
// bytes are there (the rest read as 0): a frame block of frameCount x 16
// bytes, handed to the sink. From a song held whole the block is made by
// deInterleave; from a file the stream is read a tile of frames at a time
// straight into the block, so that it is never held twice.
int YmSong::framesFromRows(SongInput& input, uint64_t at, int32_t rows, uint64_t present,
                           DecodeSink& sink) {
    registersPerFrame = 16;
    if (input.isWhole()) {
        frameData = input.data() + at;
        streamBytesPresent = present;
        if (!deInterleave(nullptr)) return 0;
        sink.frames(frameData, static_cast<size_t>(frameCount));
        return 1;
    }
    const uint64_t frames = static_cast<uint64_t>(std::max(frameCount, 0));
    uint8_t* block = allocateBlock(static_cast<size_t>(frames * 16));
    uint8_t* tile = static_cast<uint8_t*>(std::malloc(16 * kTileFrames));
    if (block == nullptr || tile == nullptr) {
        releaseBlock(block);
        std::free(tile);
        setErrorText(kErrorDeInterleaveMalloc);
        return 0;
    }
    for (uint64_t first = 0; first < frames; first += kTileFrames) {
        const uint64_t count = std::min<uint64_t>(kTileFrames, frames - first);
        // Row k of the tile: register k of frames first to first + count,
        // from the stream where it has the bytes.
        for (int32_t k = 0; k < 16; ++k) {
            uint8_t* row = tile + static_cast<uint64_t>(k) * count;
            const uint64_t rowStart = static_cast<uint64_t>(k) * frames + first;
            const uint64_t there =
                k < rows && rowStart < present ? std::min(count, present - rowStart) : 0;
            const SongInput::Result read =
                there > 0 ? input.read(at + rowStart, there, row) : SongInput::Result::ok;
            if (read != SongInput::Result::ok) {
                releaseBlock(block);
                std::free(tile);
                return inputFailed(read);
            }
            std::memset(row + there, 0, static_cast<size_t>(count - there));
        }
        toFrameMajor(tile, 16 * count, block + first * 16, static_cast<int64_t>(count), 16);
    }
    std::free(tile);
    // The part of the file held for the header is no longer needed.
    releaseBlock(dataBlock);
    dataBlock = block;
    frameData = block;
    streamBytesPresent = frames * 16;
    attributes &= ~ATTR_INTERLEAVED;
    sink.frames(frameData, static_cast<size_t>(frameCount));
    return 1;
}

// The same for a stream already frame-major: a song held whole keeps it
// where it is (completed with 0 when cut inside its last frames); from a
// file it is read into a block of its own.
int YmSong::framesAsStored(SongInput& input, uint64_t at, uint64_t present, DecodeSink& sink) {
    registersPerFrame = 16;
    const uint64_t size = static_cast<uint64_t>(std::max(frameCount, 0)) * 16;
    if (input.isWhole()) {
        frameData = input.data() + at;
        streamBytesPresent = present;
    } else {
        uint8_t* block = allocateBlock(static_cast<size_t>(size));
        if (block == nullptr) {
            setErrorText(kErrorMalloc);
            return 0;
        }
        if (const SongInput::Result read = input.read(at, present, block);
            read != SongInput::Result::ok) {
            releaseBlock(block);
            return inputFailed(read);
        }
        std::memset(block + present, 0, static_cast<size_t>(size - present));
        releaseBlock(dataBlock);
        dataBlock = block;
        frameData = block;
        streamBytesPresent = size;
    }
    if (!completeFrames()) return 0;
    sink.frames(frameData, static_cast<size_t>(frameCount));
    return 1;
}

// The song's type text and the player's, which every register-dump song
// has, before its frames are made.
int YmSong::namesKind(const char* kind) {
    typeText = duplicateText(kind);
    playerText = duplicateText("YM-Chip driver.");
    if (typeText == nullptr || playerText == nullptr) {
        setErrorText(kErrorMalloc);
        return 0;
    }
    return 1;
}

// The converted file's trailer, once the frames are written.
int YmSong::finishFile(DecodeSink& sink) {
    if (!sink.finish()) {
        setErrorText(kErrorWrite);
        return 0;
    }
    return 1;
}

// --- YM2, YM3 and YM3b -----------------------------------------------------------

int YmSong::decodeYm2(SongInput& input, DecodeSink& sink) {
    return decodeYm3Layout(input, sink, SONG_YM2, 0, "YM 2", FrameEffects::ym2Drums);
}

int YmSong::decodeYm3(SongInput& input, DecodeSink& sink) {
    return decodeYm3Layout(input, sink, SONG_YM3, 0, "YM 3", FrameEffects::none);
}

int YmSong::decodeYm3b(SongInput& input, DecodeSink& sink) {
    return decodeYm3Layout(input, sink, SONG_YM3, 4, "YM 3b", FrameEffects::none);
}

// YM3 and the kinds laid out as it is: the magic, 14 register rows of
// frameCount bytes and, for YM3b, a 4-byte little-endian loop frame at the
// very end.
int YmSong::decodeYm3Layout(SongInput& input, DecodeSink& sink, SongType type, int32_t trailer,
                            const char* kind, FrameEffects effects) {
    const uint64_t size = input.size();
    if (size < static_cast<uint64_t>(4 + trailer)) return corrupted();
    songType = type;
    frameEffects = effects;
    sink.begin();
    frameCount = static_cast<int32_t>((size - 4 - static_cast<uint64_t>(trailer)) / 14);
    sink.write(static_cast<uint32_t>(frameCount), 4);
    setAttributes(ATTR_INTERLEAVED | ATTR_TIME_CONTROL);
    sink.write(0, 4);
    drumCount = 0;
    sink.write(0, 2);
    chip.setChipClock(1000000);
    sink.show("Clock to", 1000000);
    sink.write(1000000, 4);
    setPlayerRate(50);
    sink.write(50, 2);
    loopFrame = 0;
    if (trailer > 0) {
        uint8_t last[4];
        if (const SongInput::Result read = input.read(size - 4, 4, last);
            read != SongInput::Result::ok) {
            return inputFailed(read);
        }
        loopFrame = static_cast<int32_t>(readLE32(last));
    }
    sink.write(0, 4);
    sink.write(0, 2);
    if (!fixedTexts(sink, "Unknown", "Unknown", "No comments")) return 0;
    if (!namesKind(kind)) return 0;
    // 14 rows of frameCount bytes; the two rows a YM3 frame lacks read as 0.
    return framesFromRows(input, 4, 14, 14 * static_cast<uint64_t>(frameCount), sink) &&
           finishFile(sink);
}

// --- YM5 and YM6 -----------------------------------------------------------------

int YmSong::decodeYm5(SongInput& input, DecodeSink& sink) {
    return decodeYm5Or6(input, sink, false);
}

int YmSong::decodeYm6(SongInput& input, DecodeSink& sink) {
    return decodeYm5Or6(input, sink, true);
}

int YmSong::decodeYm5Or6(SongInput& input, DecodeSink& sink, bool ym6) {
    if (const SongInput::Result held = input.hold(kYm5HeaderSize); held != SongInput::Result::ok) {
        return held == SongInput::Result::beyondEnd ? corrupted() : inputFailed(held);
    }
    // Most songs of real collections carry a check string of their own; the
    // player plays them, the converter only when told to, and its file gets
    // the standard one either way.
    std::memcpy(checkString, input.data() + 4, 8);
    hasCheckString = true;
    if (std::memcmp(checkString, kCheckString, 8) != 0) {
        if (sink.converts() && !anyCheckString) return refuse(sink, kRefusedCheckString);
        sink.checkStringReplaced(checkString);
    }
    sink.begin();
    const uint8_t* header = input.data();

    const uint32_t frames = be32(header + 12);
    frameCount = static_cast<int32_t>(frames);
    sink.show("Frame", frameCount);
    sink.write(frames, 4);

    const uint32_t songAttributes = be32(header + 16);
    setAttributes(songAttributes);
    sink.show("Attribs", static_cast<int32_t>(attributes));
    if (sink.converts() && attributes != ATTR_INTERLEAVED) return refuse(sink, kRefusedAttributes);
    sink.write(attributes & ~ATTR_INTERLEAVED, 4);

    const uint16_t drums = be16(header + 20);
    sink.show("Drums", drums);
    sink.write(drums, 2);
    if (sink.converts() && drums != 0) return refuse(sink, kRefusedDrums);
    drumCount = 0;

    const uint32_t clock = be32(header + 22);
    chip.setChipClock(clock);
    sink.show("Clock to", static_cast<int32_t>(clock));
    sink.write(clock, 4);

    setPlayerRate(be16(header + 26));
    sink.show("Player rate to", playerRate);
    sink.write(static_cast<uint32_t>(playerRate), 2);

    const uint32_t loop = be32(header + 28);
    loopFrame = static_cast<int32_t>(loop);
    sink.show("Loop frame", loopFrame);
    sink.write(loop, 4);

    // The skipped bytes are kept in the output, right after their count, so
    // that a reader honouring the count finds the texts where they belong.
    const uint16_t skip = be16(header + 32);
    sink.show("Skip", skip);
    sink.write(skip, 2);
    uint64_t at = kYm5HeaderSize;
    if (const SongInput::Result held = input.hold(at + skip); held != SongInput::Result::ok) {
        return held == SongInput::Result::beyondEnd ? corrupted() : inputFailed(held);
    }
    sink.bytes(input.data() + at, skip);
    at += skip;

    // Only the play loader gets here with drums: their records come next.
    if (drums != 0 && !readDrums(input, at, drums, songAttributes)) return 0;

    struct SongText {
        char* YmSong::*field;
        const char* label;
    };
    static constexpr SongText kTexts[] = {
        {&YmSong::songName, "Song name:"},
        {&YmSong::songAuthor, "Song author:"},
        {&YmSong::songComment, "Song comment:"},
    };
    for (const SongText& t : kTexts) {
        const uint64_t end = textEnd(input, at);
        if (end == 0) return 0;
        this->*t.field = duplicateText(reinterpret_cast<const char*>(input.data() + at));
        at = end;
        if (this->*t.field == nullptr) {
            setErrorText(kErrorMalloc);
            return 0;
        }
        sink.text(t.label, this->*t.field);
    }

    songType = ym6 ? SONG_YM6 : SONG_YM5;
    frameEffects = ym6 ? FrameEffects::ym6 : FrameEffects::ym5;
    const char* kind =
        drums == 0 ? (ym6 ? "YM 6" : "YM 5") : (ym6 ? "YM 6 (digidrums)" : "YM 5 (digidrums)");

    // A stream that ends inside its last register row is completed with 0;
    // one that is shorter still is refused.
    const uint64_t available = input.size() - at;
    const uint64_t needed = 16 * uint64_t{frames};
    if (available < needed) {
        const uint64_t missing = needed - available;
        if (missing >= frames) return corrupted();
        sink.streamShort(missing);
    }
    const uint64_t present = std::min(available, needed);
    // The converter's songs are register-major; the play loader's may be
    // frame-major already, and keep their other flags.
    setAttributes(sink.converts() ? ATTR_INTERLEAVED | ATTR_TIME_CONTROL
                                  : songAttributes | ATTR_TIME_CONTROL);
    if (!namesKind(kind)) return 0;
    const bool made = (attributes & ATTR_INTERLEAVED) != 0
                          ? framesFromRows(input, at, 16, present, sink)
                          : framesAsStored(input, at, present, sink);
    return made && finishFile(sink);
}

// Where the NUL-ended text at `at` ends (just past its NUL), holding it; 0
// with the last error set when it does not end inside the input.
uint64_t YmSong::textEnd(SongInput& input, uint64_t at) {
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
            corrupted();
            return 0;
        }
        if (const SongInput::Result more = input.hold(held + 1); more != SongInput::Result::ok) {
            inputFailed(more);
            return 0;
        }
    }
}

// drumCount records at `at`: a big-endian 32-bit size, then that many
// sample bytes, each stored in the form the chip's drum voice plays.
// Advances `at` past them.
int YmSong::readDrums(SongInput& input, uint64_t& at, uint16_t count, uint32_t songAttributes) {
    // Every record takes at least its 4-byte size.
    if (input.size() - at < 4 * uint64_t{count}) return corrupted();
    drumTable = static_cast<DrumSample*>(std::calloc(count, sizeof(DrumSample)));
    if (drumTable == nullptr) {
        setErrorText(kErrorMalloc);
        return 0;
    }
    drumCount = count;
    const uint8_t flip = (songAttributes & kAttrDrumSigned) != 0 ? 0x80 : 0x00;
    const bool fourBit = (songAttributes & ATTR_DRUM_4BIT) != 0;
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t sizeBytes[4];
        if (input.size() - at < 4) return corrupted();
        if (const SongInput::Result read = input.read(at, 4, sizeBytes);
            read != SongInput::Result::ok) {
            return inputFailed(read);
        }
        at += 4;
        const uint32_t size = be32(sizeBytes);
        if (input.size() - at < size) return corrupted();
        DrumSample& drum = drumTable[i];
        if (size > 0) {
            drum.data = allocateBlock(size);
            if (drum.data == nullptr) {
                setErrorText(kErrorMalloc);
                return 0;
            }
            if (const SongInput::Result read = input.read(at, size, drum.data);
                read != SongInput::Result::ok) {
                return inputFailed(read);
            }
        }
        drum.size = size;
        for (uint32_t b = 0; b < size; ++b) {
            const uint8_t value = static_cast<uint8_t>(drum.data[b] ^ flip);
            drum.data[b] = fourBit ? kDrum4BitBytes[value & 15] : value;
        }
        at += size;
    }
    return 1;
}

int YmSong::deInterleave(FILE* output) {
    if ((attributes & ATTR_INTERLEAVED) == 0) return 1;
    if (registersPerFrame < 1 || registersPerFrame > 32 || frameCount < 0) return corrupted();

    const size_t size = static_cast<size_t>(frameCount) * static_cast<size_t>(registersPerFrame);
    uint8_t* block = allocateBlock(size);
    if (block == nullptr) {
        setErrorText(kErrorDeInterleaveMalloc);
        return 0;
    }
    toFrameMajor(frameData, streamBytesPresent, block, frameCount, registersPerFrame);
    if (output != nullptr && size > 0) std::fwrite(block, 1, size, output);

    releaseBlock(dataBlock);
    dataBlock = block;
    frameData = block;
    streamBytesPresent = size;
    attributes &= ~ATTR_INTERLEAVED;
    return 1;
}

// A frame-major stream cut inside its last frames gets the missing bytes as
// 0, in a block of its own; a whole one stays where it is.
int YmSong::completeFrames() {
    const uint64_t size =
        static_cast<uint64_t>(frameCount) * static_cast<uint64_t>(registersPerFrame);
    if (streamBytesPresent >= size) return 1;
    uint8_t* block = allocateBlock(static_cast<size_t>(size));
    if (block == nullptr) {
        setErrorText(kErrorMalloc);
        return 0;
    }
    std::memcpy(block, frameData, static_cast<size_t>(streamBytesPresent));
    std::memset(block + streamBytesPresent, 0, static_cast<size_t>(size - streamBytesPresent));
    releaseBlock(dataBlock);
    dataBlock = block;
    frameData = block;
    streamBytesPresent = size;
    return 1;
}
