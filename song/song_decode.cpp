// Song recognition, header decoding and the converted file.
//
// The decoder walks the song block with a cursor and checks, before every
// read, that the bytes it needs lie inside the block; a song that is too short
// for what it announces goes to corrupted(), the one "bad data" result. While
// it decodes it prints each header field and writes the converted file's
// header into the output stream (when there is one), field by field, so the
// order of the console lines and of the output bytes is the order below.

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

// Writers of the converted file; a null stream means that no file is wanted.
void putField(FILE* output, uint32_t value, int count) {
    if (output != nullptr) writeBE(output, value, count);
}

void putBytes(FILE* output, const void* bytes, size_t count) {
    if (output != nullptr && count > 0) std::fwrite(bytes, 1, count, output);
}

void putText(FILE* output, const char* text) { putBytes(output, text, std::strlen(text) + 1); }

// Prints a song text between its label and " \r\n", with every control byte
// shown as "?", so that a song cannot drive the terminal.
void printText(const char* label, const char* text) {
    std::fputs(label, stdout);
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        std::putchar(c < 0x20 || c == 0x7F ? '?' : c);
    }
    std::fputs(" \r\n", stdout);
}

}  // namespace

int YmSong::corrupted() {
    setErrorText(kErrorCorrupted);
    return 0;
}

int YmSong::decodeSong(FILE* output) {
    if (dataSize < 4) return corrupted();
    const uint32_t magic = peekBE32(dataBlock);
    switch (magic) {
        case fourcc("YM2!"):
            std::printf("ERROR:YM2! Format file is not supported by this application.\r\n");
            return 0;
        case fourcc("YM3!"):
            return decodeYm3(output);
        case fourcc("YM4!"):
            std::printf("ERROR:YM4b! Format file is not supported by this application.\r\n");
            return 0;
        case fourcc("YM5!"):
        case fourcc("YM6!"):
            return decodeYm5Or6(output, magic);
        case fourcc("YM3b"):
        case fourcc("MIX1"):
        case fourcc("YMT1"):
        case fourcc("YMT2"):
            std::printf("ERROR:YM3b! Format file is not supported by this application.\r\n");
            return 0;
        default:
            setErrorText(kErrorUnknownFormat);
            return 0;
    }
}

int YmSong::decodeYm3(FILE* output) {
    songType = SONG_YM3;
    putBytes(output, kOutputMagic, 12);
    frameCount = (dataSize - 4) / 14;
    putField(output, static_cast<uint32_t>(frameCount), 4);
    setAttributes(ATTR_INTERLEAVED | ATTR_TIME_CONTROL);
    putField(output, 0, 4);
    drumCount = 0;
    putField(output, 0, 2);
    chip.setChipClock(1000000);
    std::printf("Clock to:%d \r\n", 1000000);
    putField(output, 1000000, 4);
    setPlayerRate(50);
    putField(output, 50, 2);
    loopFrame = 0;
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
    typeText = duplicateText("YM 3");
    return decodeCommonEnd(output);
}

int YmSong::decodeYm5Or6(FILE* output, uint32_t magic) {
    if (dataSize < kYm5HeaderSize) return corrupted();
    const uint8_t* const end = dataBlock + dataSize;
    if (std::memcmp(dataBlock + 4, kCheckString, 8) != 0) {
        std::printf("ERROR:Invalid YM6! Format, output file wont be generated.\r\n");
        return 0;
    }
    putBytes(output, kOutputMagic, 12);
    const uint8_t* cursor = dataBlock + 12;

    const uint32_t frames = readBE32(&cursor);
    frameCount = static_cast<int32_t>(frames);
    std::printf("Frame:%d \r\n", frameCount);
    putField(output, frames, 4);

    setAttributes(readBE32(&cursor));
    std::printf("Attribs:%d \r\n", static_cast<int32_t>(attributes));
    if (attributes != ATTR_INTERLEAVED) {
        std::printf("ERROR:This application only wokrs wiht interleaved .YM files!\r\n");
        return 0;
    }
    putField(output, attributes & ~ATTR_INTERLEAVED, 4);

    const uint16_t drums = readBE16(&cursor);
    std::printf("Drums:%d \r\n", drums);
    putField(output, drums, 2);
    if (drums != 0) {
        std::printf("ERROR:This application does not support digiDrums!\r\n");
        return 0;
    }
    drumCount = 0;

    const uint32_t clock = readBE32(&cursor);
    chip.setChipClock(clock);
    std::printf("Clock to:%d \r\n", static_cast<int32_t>(clock));
    putField(output, clock, 4);

    setPlayerRate(readBE16(&cursor));
    std::printf("Player rate to:%d \r\n", playerRate);
    putField(output, static_cast<uint32_t>(playerRate), 2);

    const uint32_t loop = readBE32(&cursor);
    loopFrame = static_cast<int32_t>(loop);
    std::printf("Loop frame:%d \r\n", loopFrame);
    putField(output, loop, 4);

    // The skipped bytes are kept in the output, right after their count, so
    // that a reader honouring the count finds the texts where they belong.
    const uint16_t skip = readBE16(&cursor);
    std::printf("Skip:%d \r\n", skip);
    putField(output, skip, 2);
    if (end - cursor < skip) return corrupted();
    putBytes(output, cursor, skip);
    cursor += skip;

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

    if (magic == fourcc("YM6!")) {
        songType = SONG_YM6;
        typeText = duplicateText("YM 6");
    } else {
        songType = SONG_YM5;
        typeText = duplicateText("YM 5");
    }

    // A stream that ends inside its last register row is completed with 0;
    // one that is shorter still is refused.
    frameData = cursor;
    const uint64_t available = static_cast<uint64_t>(end - cursor);
    const uint64_t needed = 16 * uint64_t{frames};
    if (available < needed) {
        const uint64_t missing = needed - available;
        if (missing >= frames) return corrupted();
        std::printf("Warning: the register stream is %d bytes short, the missing bytes are 0.\r\n",
                    static_cast<int32_t>(missing));
    }
    streamBytesPresent = std::min(available, needed);
    return decodeCommonEnd(output);
}

int YmSong::decodeCommonEnd(FILE* output) {
    registersPerFrame = 16;
    setAttributes(ATTR_INTERLEAVED | ATTR_TIME_CONTROL);
    playerText = duplicateText("YM-Chip driver.");
    if (typeText == nullptr || playerText == nullptr) {
        setErrorText(kErrorMalloc);
        return 0;
    }
    if (!deInterleave(output)) return 0;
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
