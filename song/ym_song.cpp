#include "song/ym_song.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "song/decode_sink.h"
#include "song/heap_block.h"
#include "song/song_formats.h"
#include "tarvonel.h"

namespace {

// How much of a regular file a load reads before the decoder says what it
// needs: every kind's header and texts, and an archive's header, in all but
// the rarest songs; a long register stream is then read from the file as it
// is rearranged.
constexpr uint64_t kFirstPart = 1 << 16;

// What the play loader takes of archives: every level, packed or stored.
constexpr LhaOptions kPlayArchives = {true, true};

// The largest input a song can be: dataSize is signed 32-bit.
constexpr uint64_t kMostSongBytes = INT32_MAX;

// The play loader's words for each reason of a load.
struct PlayWords {
    const char* reason;
    const char* words;
};
constexpr PlayWords kPlayWords[] = {
    {kErrorFileNotFound, kPlayNotFound},       {kErrorFileUnreadable, kPlayUnreadable},
    {kErrorFileUnopenable, kPlayUnopenable},   {kErrorFolder, kPlayFolder},
    {kErrorTooLarge, kPlayTooLarge},           {kErrorMalloc, kPlayNoMemory},
    {kErrorDeInterleaveMalloc, kPlayNoMemory}, {kErrorCorrupted, kPlayCorrupted},
    {kErrorUnknownFormat, kPlayUnknown},       {kErrorLharcLevel, kPlayArchiveLevel},
    {kErrorLh5Malloc, kPlayArchiveTooLarge},   {kErrorLh5Depacking, kPlayPackedDamaged},
    {kErrorLh5Crc, kPlayArchiveCrc},           {kErrorVtxSize, kPlayVtxSize},
    {kErrorPsgEmpty, kPlayPsgEmpty},           {kErrorPsgTooLong, kPlayPsgTooLong},
};

// Why a file could not be opened, from the errno fopen left.
const char* openFailure(const char* path, int error) {
    struct stat info;
    if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) return kErrorFolder;
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return kErrorFileNotFound;
        case EACCES:
        case EPERM:
            return kErrorFileUnreadable;
        default:
            return kErrorFileUnopenable;
    }
}

// Whether bytes that begin an input can begin a song: a kind the format
// table knows, or an archive member. A stream that cannot is not read on.
bool couldBeSong(const uint8_t* data, size_t size) {
    LhaMember member;
    return findSongFormat(data, size, true) != nullptr ||
           readLhaHeader(data, size, kPlayArchives, member) != LhaHeader::noArchive;
}

struct TypeSize {
    size_t actual;
    size_t expected;
};

// The sizes the file formats and the fixed-point arithmetic rely on.
constexpr TypeSize kTypeSizes[10] = {
    {sizeof(char), 1},     {sizeof(int8_t), 1},  {sizeof(uint8_t), 1},  {sizeof(int16_t), 2},
    {sizeof(uint16_t), 2}, {sizeof(int32_t), 4}, {sizeof(uint32_t), 4}, {sizeof(int64_t), 8},
    {sizeof(uint64_t), 8}, {sizeof(Sample), 2},
};

constexpr bool allTypeSizesMatch() {
    for (const TypeSize& t : kTypeSizes) {
        if (t.actual != t.expected) return false;
    }
    return true;
}
static_assert(allTypeSizesMatch(), "a basic type does not have the size the library needs");

}  // namespace

YmSong::YmSong(int32_t rate) : chip(DEFAULT_MASTER_CLOCK, 1, REPLAY_RATE) {
    replayRate = rate;
    samplePosInFrame = 0;
    drumCount = 0;
    setLoop(0);
}

YmSong::~YmSong() {
    stop();
    unload();
    std::free(periodBuffer);
}

int YmSong::checkTypeSizes() {
    setErrorText(kErrorTypeSizes);
    for (const TypeSize& t : kTypeSizes) {
        if (t.actual != t.expected) return 0;
    }
    setErrorText("");
    return 1;
}

int64_t YmSong::fileSize(FILE* stream) {
    const long start = std::ftell(stream);
    if (start < 0 || std::fseek(stream, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(stream);
    if (std::fseek(stream, start, SEEK_SET) != 0) return -1;
    return size;
}

int YmSong::readFile(const char* path, FILE*& file, uint64_t& size, uint64_t& held) {
    stop();
    unload();
    if (!checkTypeSizes()) return 0;

    errno = 0;
    FILE* in = std::fopen(path, "rb");
    if (in == nullptr) {
        setErrorText(openFailure(path, errno));
        return 0;
    }
    struct stat info;
    const bool described = fstat(fileno(in), &info) == 0;
    // A folder opens on some systems, but holds no song file.
    if (described && S_ISDIR(info.st_mode)) {
        std::fclose(in);
        setErrorText(kErrorFolder);
        return 0;
    }
    // A pipe, a FIFO or a device has no size to tell: it is read to its end.
    if (!described || !S_ISREG(info.st_mode)) {
        const int read = readToEnd(in);
        std::fclose(in);
        size = held = static_cast<uint64_t>(dataSize);
        return read;
    }
    const int64_t length = fileSize(in);
    if (length < 0) {
        std::fclose(in);
        setErrorText(kErrorCorrupted);
        return 0;
    }
    // A larger file cannot be held. Of a long file only the first part is
    // read now: the decoder reads on as it needs.
    size = static_cast<uint64_t>(length);
    held = std::min<uint64_t>(size, kFirstPart);
    if (size > kMostSongBytes) {
        std::fclose(in);
        setErrorText(kErrorTooLarge);
        return 0;
    }
    if ((dataBlock = allocateBlock(static_cast<size_t>(held))) == nullptr) {
        std::fclose(in);
        setErrorText(kErrorMalloc);
        return 0;
    }
    dataSize = static_cast<int32_t>(size);
    const size_t got = std::fread(dataBlock, 1, static_cast<size_t>(held), in);
    if (got != held) {
        std::fclose(in);
        releaseBlock(dataBlock);
        setErrorText(kErrorCorrupted);
        return 0;
    }
    if (held == size) {
        std::fclose(in);
    } else {
        file = in;
    }
    return 1;
}

int YmSong::loadFile(const char* path, FILE* output) {
    FILE* file = nullptr;
    uint64_t size = 0, held = 0;
    ConverterSink sink(output);
    const int ok = readFile(path, file, size, held) && finish(file, size, held, {}, sink);
    if (file != nullptr) std::fclose(file);
    return ok ? 1 : forget();
}

int YmSong::openFile(const char* path) {
    FILE* file = nullptr;
    uint64_t size = 0, held = 0;
    SilentSink sink;
    const int ok =
        readFile(path, file, size, held) && finish(file, size, held, kPlayArchives, sink);
    if (file != nullptr) std::fclose(file);
    return ok ? 1 : refusedForPlay();
}

int YmSong::refusedForPlay() {
    setErrorText(playWordsFor(errorText));
    return forget();
}

int YmSong::readToEnd(FILE* in) {
    // The block grows by doubling, up to the largest song dataSize can hold.
    size_t capacity = kFirstPart;
    size_t size = 0;
    uint8_t* block = static_cast<uint8_t*>(std::malloc(capacity));
    for (;;) {
        if (block == nullptr) {
            setErrorText(kErrorMalloc);
            return 0;
        }
        size += std::fread(block + size, 1, capacity - size, in);
        if (size < capacity) break;
        // The first part tells whether the rest can be a song at all: what
        // cannot (/dev/zero, say) is not read on.
        if (capacity == kFirstPart && !couldBeSong(block, size)) {
            std::free(block);
            setErrorText(kErrorUnknownFormat);
            return 0;
        }
        if (capacity == kMostSongBytes) {
            // Full: one byte more is more than any song this library holds.
            if (std::fgetc(in) == EOF) break;
            std::free(block);
            setErrorText(kErrorTooLarge);
            return 0;
        }
        capacity = static_cast<size_t>(std::min<uint64_t>(2 * uint64_t{capacity}, kMostSongBytes));
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(block, capacity));
        if (grown == nullptr) std::free(block);
        block = grown;
    }
    if (std::ferror(in)) {
        std::free(block);
        setErrorText(kErrorCorrupted);
        return 0;
    }
    dataBlock = block;
    dataSize = static_cast<int32_t>(size);
    return 1;
}

int YmSong::readMemory(const void* data, int32_t size) {
    stop();
    unload();
    if (!checkTypeSizes()) return 0;

    if (size < 0 || (size > 0 && data == nullptr)) {
        setErrorText(kErrorCorrupted);
        return 0;
    }
    dataBlock = allocateBlock(static_cast<size_t>(size));
    if (dataBlock == nullptr) {
        setErrorText(kErrorMalloc);
        return 0;
    }
    dataSize = size;
    if (size > 0) std::memcpy(dataBlock, data, static_cast<size_t>(size));
    return 1;
}

int YmSong::loadMemory(const void* data, int32_t size, FILE* output) {
    ConverterSink sink(output);
    return readMemory(data, size) && finish(nullptr, 0, 0, {}, sink) ? 1 : forget();
}

int YmSong::openMemory(const void* data, int32_t size) {
    SilentSink sink;
    return readMemory(data, size) && finish(nullptr, 0, 0, kPlayArchives, sink) ? 1
                                                                                : refusedForPlay();
}

// The steps both loads share once the input is read, or its first part:
// the archive check, then the decoding. An archive's member is unpacked
// from the whole input; a song read in part is decoded straight from its
// file.
int YmSong::finish(FILE* file, uint64_t size, uint64_t held, const LhaOptions& options,
                   DecodeSink& sink) {
    if (file != nullptr) {
        SongInput partly(dataBlock, size, held, file);
        LhaMember member;
        // The first part decides as the whole would: a header is far shorter.
        if (readLhaHeader(dataBlock, static_cast<size_t>(held), options, member) ==
            LhaHeader::noArchive) {
            return decodeSong(partly, sink) && ready();
        }
        if (const SongInput::Result all = partly.hold(size); all != SongInput::Result::ok) {
            return inputFailed(all);
        }
    }
    dataBlock = unpackArchive(options);
    if (dataBlock == nullptr) return 0;
    SongInput whole(dataBlock, static_cast<uint64_t>(dataSize));
    return decodeSong(whole, sink) && ready();
}

// A song decoded: it plays from frame 0, on the output the object renders,
// with the song's own layout and model where those are asked for.
int YmSong::ready() {
    chip.resetChip();
    applyOutput();
    loaded = 1;
    paused = 0;
    return 1;
}

void YmSong::unload() {
    loaded = 0;
    paused = 1;
    endReached = 0;
    // What songRead kept and counted belongs to the song released.
    periodKept = 0;
    playLengthFrames = 0;
    fadeFrames = 0;
    playedFrames = 0;
    readEnded = 0;
    releaseBlock(songName);
    releaseBlock(songAuthor);
    releaseBlock(songComment);
    releaseBlock(typeText);
    releaseBlock(playerText);
    releaseBlock(songProgram);
    releaseBlock(songTracker);
    songYear = 0;
    songChipModel = 0;
    songStereo = 0;
    format = nullptr;
    hasCheckString = false;
    std::memset(checkString, 0, sizeof checkString);
    releaseBlock(dataBlock);
    releaseDrums();
    releaseBlock(mixSampleData);
    releaseBlock(mixBlocks);
    // Nothing may point into what was just released.
    frameData = nullptr;
    streamBytesPresent = 0;
    mixBlockCount = 0;
    mixSamplePtr = nullptr;
    for (TrackerVoice& voice : trackerVoices) voice = TrackerVoice{};
    for (int32_t v = 0; v < 3; ++v) {
        chip.stopDrum(v);
        chip.voices[v].drumSamples = nullptr;
    }
}

int YmSong::forget() {
    unload();
    // What the refused song's header had set: a song that holds nothing
    // reports no length, frames or rate.
    frameCount = 0;
    loopFrame = 0;
    currentFrame = 0;
    playerRate = 0;
    attributes = 0;
    registersPerFrame = 0;
    return 0;
}

void YmSong::releaseDrums() {
    if (drumTable != nullptr) {
        for (int32_t i = 0; i < drumCount; ++i) releaseBlock(drumTable[i].data);
    }
    drumCount = 0;
    releaseBlock(drumTable);
}

void YmSong::stop() {
    paused = 1;
    currentFrame = 0;
    mixBlockIndex = -1;
    periodKept = 0;
    playedFrames = 0;
    readEnded = 0;
}

const char* playWordsFor(const char* reason) {
    for (const PlayWords& p : kPlayWords) {
        if (std::strcmp(p.reason, reason) == 0) return p.words;
    }
    return reason;
}

extern "C" {

const char* songLibraryVersion(void) { return TARVONEL_VERSION_STRING; }

YmSong* songCreate(void) { return new (std::nothrow) YmSong(REPLAY_RATE); }

void songDestroy(YmSong* song) { delete song; }

int songLoadFile(YmSong* song, const char* path, FILE* output) {
    return song->loadFile(path, output);
}

int songLoadMemory(YmSong* song, const void* data, int32_t size, FILE* output) {
    return song->loadMemory(data, size, output);
}

int songOpenFile(YmSong* song, const char* path) { return song->openFile(path); }

int songOpenMemory(YmSong* song, const void* data, int32_t size) {
    return song->openMemory(data, size);
}

const char* songLastError(YmSong* song) { return song->getErrorText(); }

void songAcceptAnyCheckString(YmSong* song, int32_t flag) { song->anyCheckString = flag != 0; }

int32_t songGetType(YmSong* song) { return song->format != nullptr ? song->format->kind : -1; }

int32_t songHasOwnTexts(YmSong* song) {
    return song->format != nullptr && song->format->ownTexts ? 1 : 0;
}

int32_t songGetCheckString(YmSong* song, uint8_t out[8]) {
    if (out != nullptr) std::memcpy(out, song->checkString, 8);
    return song->hasCheckString && std::memcmp(song->checkString, "VoRtIxE!", 8) != 0 ? 1 : 0;
}

void songStop(YmSong* song) { song->stop(); }

}  // extern "C"
