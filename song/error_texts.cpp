/*
 * Turns a load error into words by searching one constant table for its row; the public functions
 * differ in which column of that row they hand back. One error, refusedKind, is answered before
 * the table is consulted, because its words depend on the song format the caller passes in. The
 * table is built at compile time, so callers get pointers to constant text and own nothing.
 */
#include "song/error_texts.h"

#include "song/song_formats.h"
#include "song/song_texts.h"

namespace {

// Each error's texts: the converter's last error (empty for what it prints)
// and the line it prints, and the play loader's words.
struct ErrorTexts {
    LoadError error;
    const char* converter;
    // Null means there is no line to print. The refusedKind row is null too, but
    // converterRefusalLine never reads it.
    const char* printed;
    // Null for refusedKind only, which playerText answers before it looks here.
    const char* player;
};

// Rows are found by their error, not by position, so their order is free except that the row for
// none must stay first: it is the fallback of textsOf. Different errors may share words, as
// noMemory and framesNoMemory do for the player.
constexpr ErrorTexts kTexts[] = {
    {LoadError::none, "", nullptr, ""},
    {LoadError::typeSizes, kErrorTypeSizes, nullptr, kErrorTypeSizes},
    {LoadError::fileNotFound, kErrorFileNotFound, nullptr, kPlayNotFound},
    {LoadError::fileUnreadable, kErrorFileUnreadable, nullptr, kPlayUnreadable},
    {LoadError::fileUnopenable, kErrorFileUnopenable, nullptr, kPlayUnopenable},
    {LoadError::folder, kErrorFolder, nullptr, kPlayFolder},
    {LoadError::tooLarge, kErrorTooLarge, nullptr, kPlayTooLarge},
    {LoadError::noMemory, kErrorMalloc, nullptr, kPlayNoMemory},
    {LoadError::framesNoMemory, kErrorDeInterleaveMalloc, nullptr, kPlayNoMemory},
    {LoadError::corrupted, kErrorCorrupted, nullptr, kPlayCorrupted},
    {LoadError::unknownFormat, kErrorUnknownFormat, nullptr, kPlayUnknown},
    {LoadError::refusedKind, "", nullptr, nullptr},
    {LoadError::archiveLevel, kErrorLharcLevel, nullptr, kPlayArchiveLevel},
    {LoadError::archiveTooLarge, kErrorLh5Malloc, nullptr, kPlayArchiveTooLarge},
    {LoadError::packedDamaged, kErrorLh5Depacking, nullptr, kPlayPackedDamaged},
    {LoadError::archiveCrc, kErrorLh5Crc, nullptr, kPlayArchiveCrc},
    {LoadError::vtxSize, kErrorVtxSize, nullptr, kPlayVtxSize},
    {LoadError::psgEmpty, kErrorPsgEmpty, nullptr, kPlayPsgEmpty},
    {LoadError::psgTooLong, kErrorPsgTooLong, nullptr, kPlayPsgTooLong},
    {LoadError::zxAySpecialPlayer, kErrorZxAySpecialPlayer, nullptr, kPlayZxAySpecialPlayer},
    {LoadError::zxAyInitNeverReturns, kErrorZxAyInitNeverReturns, nullptr,
     kPlayZxAyInitNeverReturns},
    {LoadError::zxAyBeeperOnly, kErrorZxAyBeeperOnly, nullptr, kPlayZxAyBeeperOnly},
    {LoadError::sndhIcePacked, kErrorSndhIcePacked, nullptr, kPlaySndhIcePacked},
    {LoadError::sndhDmaSound, kErrorSndhDmaSound, nullptr, kPlaySndhDmaSound},
    {LoadError::sndhTooLarge, kErrorSndhTooLarge, nullptr, kPlaySndhTooLarge},
    {LoadError::rateTooLong, kErrorRateTooLong, nullptr, kErrorRateTooLong},
    {LoadError::namedRefusal, "", nullptr, ""},
    {LoadError::gzipDamaged, kErrorGzipDamaged, nullptr, kPlayGzipDamaged},
    {LoadError::gzipUnavailable, kErrorGzipUnavailable, nullptr, kPlayGzipUnavailable},
    {LoadError::gzipTooLarge, kErrorGzipTooLarge, nullptr, kPlayGzipTooLarge},
    {LoadError::sndhStartNeverReturns, kErrorSndhStartNeverReturns, nullptr,
     kPlaySndhStartNeverReturns},
    {LoadError::refusedCheckString, "", kRefusedCheckString, kPlayCorrupted},
    {LoadError::refusedAttributes, "", kRefusedAttributes, kPlayCorrupted},
    {LoadError::refusedDrums, "", kRefusedDrums, kPlayCorrupted},
    {LoadError::writeFailed, kErrorWrite, nullptr, kErrorWrite},
};

const ErrorTexts& textsOf(LoadError error) {
    for (const ErrorTexts& t : kTexts) {
        if (t.error == error) return t;
    }
    // An error without a row reads like none, with empty texts and no printed line, so a new
    // LoadError needs a row here to be reported.
    return kTexts[0];
}

}  // namespace

const char* converterText(LoadError error, const SongFormat*) { return textsOf(error).converter; }

const char* converterRefusalLine(LoadError error, const SongFormat* format) {
    // Without a format the answer is an empty line, not null, so a caller testing for null still
    // sees a refusal.
    if (error == LoadError::refusedKind) return format != nullptr ? format->converterRefusal : "";
    return textsOf(error).printed;
}

const char* playerText(LoadError error, const SongFormat* format) {
    // Without a format the song counts as one of an unknown kind.
    if (error == LoadError::refusedKind) return format != nullptr ? format->refusal : kPlayUnknown;
    return textsOf(error).player;
}
