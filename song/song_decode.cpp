// Song recognition, header decoding and the converted file.
//
// The decoder walks the song block with a cursor and checks, before every
// read, that the bytes it needs lie inside the block; a song that is too short
// for what it announces goes to corrupted(), the one "bad data" result.
//
// It serves both loads. For the converter's load it prints each header field
// and writes the converted file's header into the output stream (when there
// is one), field by field, so the order of the console lines and of the
// output bytes is the order below; it refuses, with a printed line, the kinds
// it does not convert. For the play loader (playLoad_) it prints and writes
// nothing, gives every refusal as the last error, and also takes YM2 and YM3b
// songs, YM5 and YM6 songs of any attributes, and digidrums.

#include <algorithm>
#include <cstring>

#include "song/byte_order.h"
#include "song/frame_order.h"
#include "song/heap_block.h"
#include "song/ym_song.h"

namespace {

constexpr uint32_t fourcc(const char (&text)[5]) {
    return (uint32_t{static_cast<uint8_t>(text[0])} << 24) |
           (uint32_t{static_cast<uint8_t>(text[1])} << 16) |
           (uint32_t{static_cast<uint8_t>(text[2])} << 8) | uint32_t{static_cast<uint8_t>(text[3])};
}

constexpr char kCheckString[] = "VoRtIxE!";
constexpr char kOutputMagic[] = "YM6!VoRtIxE!";
constexpr int32_t kYm5HeaderSize = 34;

// Attribute bit 1: the digidrum bytes are signed.
constexpr uint32_t kAttrDrumSigned = 2;

// The byte whose drum level (b x 255 / 6) is nearest the chip's volume for
// each 4-bit level: how 4-bit digidrums are played.
constexpr uint8_t kDrum4BitBytes[16] = {0, 1, 2, 3, 5, 6, 9, 12, 18, 24, 36, 49, 73, 103, 166, 255};

// Writers of the converted file; a null stream means that no file is wanted.
void putField(FILE* output, uint32_t value, int count) {
    if (output != nullptr) writeBE(output, value, count);
}

void putBytes(FILE* output, const void* bytes, size_t count) {
    if (output != nullptr && count > 0) std::fwrite(bytes, 1, count, output);
}

void putText(FILE* output, const char* text) { putBytes(output, text, std::strlen(text) + 1); }

}  // namespace

int YmSong::corrupted() {
    setErrorText(kErrorCorrupted);
    return 0;
}

int YmSong::refuse(const char* message) {
    if (playLoad_) {
        setErrorText(message);
    } else {
        std::printf("%s\r\n", message);
    }
    return 0;
}

void YmSong::printField(const char* format, int32_t value) const {
    if (!playLoad_) std::printf(format, value);
}

// Prints a song text between its label and " \r\n", with every control byte
// shown as "?", so that a song cannot drive the terminal.
void YmSong::printText(const char* label, const char* text) const {
    if (playLoad_) return;
    std::fputs(label, stdout);
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        std::putchar(c < 0x20 || c == 0x7F ? '?' : c);
    }
    std::fputs(" \r\n", stdout);
}

int YmSong::decodeSong(FILE* output) {
    if (dataSize < 4) return corrupted();
    const uint32_t magic = peekBE32(dataBlock);
    switch (magic) {
        case fourcc("YM2!"):
            if (!playLoad_) return refuse(kRefusedYm2);
            return decodeYm3(output, SONG_YM2, 0, "YM 2");
        case fourcc("YM3!"):
            return decodeYm3(output, SONG_YM3, 0, "YM 3");
        case fourcc("YM3b"):
            if (!playLoad_) return refuse(kRefusedYm3b);
            return decodeYm3(output, SONG_YM3, 4, "YM 3b");
        case fourcc("YM4!"):
            return refuse(kRefusedYm4);
        case fourcc("YM5!"):
        case fourcc("YM6!"):
            return decodeYm5Or6(output, magic);
        case fourcc("MIX1"):
            return refuse(playLoad_ ? kRefusedMix1 : kRefusedYm3b);
        case fourcc("YMT1"):
            return refuse(playLoad_ ? kRefusedYmt1 : kRefusedYm3b);
        case fourcc("YMT2"):
            return refuse(playLoad_ ? kRefusedYmt2 : kRefusedYm3b);
        default:
            setErrorText(kErrorUnknownFormat);
            return 0;
    }
}

// YM3 and the kinds laid out as it is: the magic, 14 register rows of
// frameCount bytes and, for YM3b, a 4-byte little-endian loop frame at the
// very end.
int YmSong::decodeYm3(FILE* output, SongType type, int32_t trailer, const char* kind) {
    if (dataSize < 4 + trailer) return corrupted();
    songType = type;
    putBytes(output, kOutputMagic, 12);
    frameCount = (dataSize - 4 - trailer) / 14;
    putField(output, static_cast<uint32_t>(frameCount), 4);
    setAttributes(ATTR_INTERLEAVED | ATTR_TIME_CONTROL);
    putField(output, 0, 4);
    drumCount = 0;
    putField(output, 0, 2);
    chip.setChipClock(1000000);
    printField("Clock to:%d \r\n", 1000000);
    putField(output, 1000000, 4);
    setPlayerRate(50);
    putField(output, 50, 2);
    loopFrame = trailer > 0 ? static_cast<int32_t>(readLE32(dataBlock + dataSize - 4)) : 0;
    putField(output, 0, 4);
    putField(output, 0, 2);

    // 14 rows of frameCount bytes; the two rows a YM3 frame lacks read as 0.
    frameData = dataBlock + 4;
    streamBytesPresent = 14 * static_cast<uint64_t>(frameCount);

    struct FixedText {
        char* YmSong::*field;
        const char* label;
        const char* text;
    };
    static constexpr FixedText kTexts[] = {
        {&YmSong::songName, "Song name:", "Unknown"},
        {&YmSong::songAuthor, "Song author:", "Unknown"},
        {&YmSong::songComment, "Song comment:", "No comments"},
    };
    for (const FixedText& t : kTexts) {
        this->*t.field = duplicateText(t.text);
        if (this->*t.field == nullptr) {
            setErrorText(kErrorMalloc);
            return 0;
        }
        printText(t.label, this->*t.field);
        putText(output, this->*t.field);
    }
    typeText = duplicateText(kind);
    return decodeCommonEnd(output);
}

int YmSong::decodeYm5Or6(FILE* output, uint32_t magic) {
    if (dataSize < kYm5HeaderSize) return corrupted();
    const uint8_t* const end = dataBlock + dataSize;
    if (std::memcmp(dataBlock + 4, kCheckString, 8) != 0) return refuse(kRefusedCheckString);
    putBytes(output, kOutputMagic, 12);
    const uint8_t* cursor = dataBlock + 12;

    const uint32_t frames = readBE32(&cursor);
    frameCount = static_cast<int32_t>(frames);
    printField("Frame:%d \r\n", frameCount);
    putField(output, frames, 4);

    const uint32_t songAttributes = readBE32(&cursor);
    setAttributes(songAttributes);
    printField("Attribs:%d \r\n", static_cast<int32_t>(attributes));
    if (!playLoad_ && attributes != ATTR_INTERLEAVED) return refuse(kRefusedAttributes);
    putField(output, attributes & ~ATTR_INTERLEAVED, 4);

    const uint16_t drums = readBE16(&cursor);
    printField("Drums:%d \r\n", drums);
    putField(output, drums, 2);
    if (!playLoad_ && drums != 0) return refuse(kRefusedDrums);
    drumCount = 0;

    const uint32_t clock = readBE32(&cursor);
    chip.setChipClock(clock);
    printField("Clock to:%d \r\n", static_cast<int32_t>(clock));
    putField(output, clock, 4);

    setPlayerRate(readBE16(&cursor));
    printField("Player rate to:%d \r\n", playerRate);
    putField(output, static_cast<uint32_t>(playerRate), 2);

    const uint32_t loop = readBE32(&cursor);
    loopFrame = static_cast<int32_t>(loop);
    printField("Loop frame:%d \r\n", loopFrame);
    putField(output, loop, 4);

    // The skipped bytes are kept in the output, right after their count, so
    // that a reader honouring the count finds the texts where they belong.
    const uint16_t skip = readBE16(&cursor);
    printField("Skip:%d \r\n", skip);
    putField(output, skip, 2);
    if (end - cursor < skip) return corrupted();
    putBytes(output, cursor, skip);
    cursor += skip;

    // Only the play loader gets here with drums: their records come next.
    if (drums != 0 && !readDrums(&cursor, end, drums, songAttributes)) return 0;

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
        if (std::memchr(cursor, 0, static_cast<size_t>(end - cursor)) == nullptr) {
            return corrupted();
        }
        this->*t.field = readText(&cursor);
        if (this->*t.field == nullptr) {
            setErrorText(kErrorMalloc);
            return 0;
        }
        printText(t.label, this->*t.field);
        putText(output, this->*t.field);
    }

    const bool ym6 = magic == fourcc("YM6!");
    songType = ym6 ? SONG_YM6 : SONG_YM5;
    if (drums == 0) {
        typeText = duplicateText(ym6 ? "YM 6" : "YM 5");
    } else {
        typeText = duplicateText(ym6 ? "YM 6 (digidrums)" : "YM 5 (digidrums)");
    }

    // A stream that ends inside its last register row is completed with 0;
    // one that is shorter still is refused.
    frameData = cursor;
    const uint64_t available = static_cast<uint64_t>(end - cursor);
    const uint64_t needed = 16 * uint64_t{frames};
    if (available < needed) {
        const uint64_t missing = needed - available;
        if (missing >= frames) return corrupted();
        if (!playLoad_) {
            std::printf(
                "Warning: the register stream is %d bytes short, the missing bytes are 0.\r\n",
                static_cast<int32_t>(missing));
        }
    }
    streamBytesPresent = std::min(available, needed);
    return decodeCommonEnd(output, songAttributes);
}

// drumCount records at the cursor: a big-endian 32-bit size, then that many
// sample bytes, each stored in the form the chip's drum voice plays.
int YmSong::readDrums(const uint8_t** cursor, const uint8_t* end, uint16_t count,
                      uint32_t songAttributes) {
    // Every record takes at least its 4-byte size.
    if (static_cast<uint64_t>(end - *cursor) < 4 * uint64_t{count}) return corrupted();
    drumTable = static_cast<DrumSample*>(std::calloc(count, sizeof(DrumSample)));
    if (drumTable == nullptr) {
        setErrorText(kErrorMalloc);
        return 0;
    }
    drumCount = count;
    for (uint16_t i = 0; i < count; ++i) {
        if (end - *cursor < 4) return corrupted();
        const uint32_t size = readBE32(cursor);
        if (static_cast<uint64_t>(end - *cursor) < size) return corrupted();
        DrumSample& drum = drumTable[i];
        if (size > 0) {
            drum.data = allocateBlock(size);
            if (drum.data == nullptr) {
                setErrorText(kErrorMalloc);
                return 0;
            }
        }
        drum.size = size;
        const uint8_t flip = (songAttributes & kAttrDrumSigned) != 0 ? 0x80 : 0x00;
        const bool fourBit = (songAttributes & ATTR_DRUM_4BIT) != 0;
        for (uint32_t b = 0; b < size; ++b) {
            const uint8_t value = static_cast<uint8_t>((*cursor)[b] ^ flip);
            drum.data[b] = fourBit ? kDrum4BitBytes[value & 15] : value;
        }
        *cursor += size;
    }
    return 1;
}

int YmSong::decodeCommonEnd(FILE* output, uint32_t songAttributes) {
    registersPerFrame = 16;
    // The converter's songs are register-major; the play loader's may be
    // frame-major already, and keep their other flags.
    setAttributes(playLoad_ ? (songAttributes | ATTR_TIME_CONTROL)
                            : ATTR_INTERLEAVED | ATTR_TIME_CONTROL);
    playerText = duplicateText("YM-Chip driver.");
    if (typeText == nullptr || playerText == nullptr) {
        setErrorText(kErrorMalloc);
        return 0;
    }
    if (!deInterleave(output)) return 0;
    if (!completeFrames()) return 0;
    putBytes(output, "End!", 4);
    if (output != nullptr && (std::fflush(output) != 0 || std::ferror(output))) {
        setErrorText(kErrorWrite);
        return 0;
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
    putBytes(output, block, size);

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
