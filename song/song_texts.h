// Every text the song library gives as a last error or prints: the
// converter's, which it has always given, word for word; the play loader's,
// in a listener's words; those of the set-ups and the output calls.
#ifndef TARVONEL_SONG_SONG_TEXTS_H
#define TARVONEL_SONG_SONG_TEXTS_H

// The last errors the converter's load can leave, besides the empty text.
inline constexpr const char* kErrorFileNotFound = "File not Found";
// These are string literals, so they last for the whole program. SongValue::refusal keeps a bare
// pointer, so a text put there must last as these do; one built in a local buffer would dangle.
inline constexpr const char* kErrorFileUnreadable = "File cannot be read (permission denied)";
inline constexpr const char* kErrorFileUnopenable = "File cannot be opened";
inline constexpr const char* kErrorFolder = "File is a folder, not a song";
// 2 GiB is 2,147,483,648 bytes, one more than a signed 32-bit count can hold.
inline constexpr const char* kErrorTooLarge = "File is too large to be a song (2 GiB or more)";
// Both set-ups in song_setup.cpp give this when a heap copy of the caller's data or the player
// object cannot be allocated. By then stop() and release() have run, so a failed set-up does not
// go back to the song before it.
inline constexpr const char* kErrorMalloc = "MALLOC Error";
inline constexpr const char* kErrorCorrupted = "File is corrupted.";
// The CR LF is part of the text, so code that prints it with a line end of its own leaves an empty
// line. The refusals printed for known formats are kept without theirs.
inline constexpr const char* kErrorUnknownFormat = "ERROR:Unknow YM format !\r\n";
inline constexpr const char* kErrorDeInterleaveMalloc = "Malloc error in deInterleave()\n";
inline constexpr const char* kErrorWrite = "Error when writing the output file !";
inline constexpr const char* kErrorLharcLevel = "LHARC Header must be 0 !";
inline constexpr const char* kErrorLh5Malloc = "MALLOC Failed !";
inline constexpr const char* kErrorLh5Depacking = "LH5 Depacking Error !";
inline constexpr const char* kErrorLh5Crc = "LH5 CRC Error !";
// setupMix tests the type before it looks at the blocks, so a wrong type is reported even when the
// blocks are bad too.
inline constexpr const char* kErrorMixType = "Sample-mix set-up needs SONG_MIX1 or SONG_MIX2";
// Covers a block count below 1 and a null block pointer, whatever count comes with it.
inline constexpr const char* kErrorMixNoBlocks = "Sample-mix song has no blocks";
// The upper bound is kMaxMixBlockLength in song_setup.cpp, spelled out here in digits; change both
// together. A length of 0 is refused too.
inline constexpr const char* kErrorMixBlockLength =
    "Sample-mix block length must be 1 to 1048575 bytes";
// setupMix tests the start against the data size first, then the length against what remains, so
// the unsigned subtraction cannot wrap. With 1000 bytes of samples, start 900 takes a length of
// 100 but not 101, and start 1000 passes the first test yet fails the second for any length.
inline constexpr const char* kErrorMixBlockOutside =
    "Sample-mix block lies outside its sample data";
inline constexpr const char* kErrorTrackerType =
    "Tracker set-up needs SONG_TRACKER1 or SONG_TRACKER2";
// A voice takes 4 bytes of a line, so the accepted counts give lines of 4 to 32 bytes.
inline constexpr const char* kErrorTrackerVoices = "Tracker song needs 1 to 8 voices";
inline constexpr const char* kErrorTrackerNoLines = "Tracker song has no lines";
// Given for a negative instrument count, for a positive count with a null table, and for a line
// whose instrument number is not below the count. With 3 instruments, 0 to 2 pass and 3 is
// refused. Number 0xFF passes because it keeps the voice's instrument, and an entry with frequency
// 0 is skipped before its number is tested.
inline constexpr const char* kErrorTrackerInstrument =
    "Tracker line names an instrument it does not have";
// Also the answer to an instrument with no data pointer. The whole table is checked, even
// instruments that no line names.
inline constexpr const char* kErrorTrackerInstrumentSize =
    "Tracker instrument size must be 1 to 65535 bytes";
// Tested only when some entry with a non-zero frequency has bit 0x40 set. Steps are in 1/65536 of
// a sample: if the longest is 98304 (one and a half samples), a repeat length of 1 gives 65536 and
// is refused, while 2 gives 131072 and passes.
inline constexpr const char* kErrorTrackerRepeat =
    "Tracker instrument repeat length must be 1 to its size and at least one step";
// The converter's printed refusals (without their CR LF); it prints the YM3b
// line for MIX1, YMT1 and YMT2 songs too.
inline constexpr const char* kRefusedYm2 =
    "ERROR:YM2! Format file is not supported by this application.";
inline constexpr const char* kRefusedYm3b =
    "ERROR:YM3b! Format file is not supported by this application.";
inline constexpr const char* kRefusedYm4 =
    "ERROR:YM4b! Format file is not supported by this application.";
inline constexpr const char* kRefusedCheckString =
    "ERROR:Invalid YM6! Format, output file wont be generated.";
inline constexpr const char* kRefusedAttributes =
    "ERROR:This application only wokrs wiht interleaved .YM files!";
inline constexpr const char* kRefusedDrums = "ERROR:This application does not support digiDrums!";
inline constexpr const char* kErrorTypeSizes =
    "Basic types size are not correct (check the basic type definitions)";
// The VTX and PSG decoders' own refusals.
inline constexpr const char* kErrorVtxSize = "VTX unpacked size must be a non-zero multiple of 14";
inline constexpr const char* kErrorPsgEmpty = "PSG song has no frames";
inline constexpr const char* kErrorPsgTooLong = "PSG song is longer than 24 hours";
// The AY decoder's own refusals.
inline constexpr const char* kErrorZxAySpecialPlayer =
    "AY file needs a special player, which no player has";
inline constexpr const char* kErrorZxAyInitNeverReturns =
    "AY song's INIT routine does not return within 10 seconds";
inline constexpr const char* kErrorZxAyBeeperOnly =
    "AY song plays the beeper only, which a YM6 cannot hold";
// The SNDH decoder's own refusals.
inline constexpr const char* kErrorSndhIcePacked = "SNDH file is packed with ICE!; unpack it first";
inline constexpr const char* kErrorSndhDmaSound = "SNDH tune needs the STe's DMA sound";
inline constexpr const char* kErrorSndhTooLarge = "SNDH file is too large for the ST's 4 MB";
// The limit is 2 to the power 27; at 16 bytes a frame that makes exactly 2 GiB of registers.
inline constexpr const char* kErrorRateTooLong =
    "the song is too long for a YM6 at that player rate (more than 134,217,728 frames)";
inline constexpr const char* kErrorGzipDamaged = "gzip stream is damaged";
inline constexpr const char* kErrorGzipUnavailable = "gzip stream, and this build has no zlib";
inline constexpr const char* kErrorGzipTooLarge = "gzip stream unpacks to more than 256 MB";
inline constexpr const char* kErrorSndhStartNeverReturns =
    "SNDH tune's start routine does not return within 10 seconds";

// The play loader's refusals: a listener's words, never the converter's (no
// output file, no "header"). Each of the load's reasons above has one
// (song/load_error.h); the kinds no load plays have their own, in their rows
// of the format table.
inline constexpr const char* kPlayNotFound = "the file does not exist";
inline constexpr const char* kPlayUnreadable = "the file cannot be read: permission denied";
inline constexpr const char* kPlayUnopenable = "the file cannot be opened";
inline constexpr const char* kPlayFolder = "this is a folder, not a song file";
inline constexpr const char* kPlayTooLarge = "the file is too large to be a song (2 GiB or more)";
inline constexpr const char* kPlayNoMemory = "there is not enough memory for this song";
inline constexpr const char* kPlayCorrupted =
    "the file is damaged or cut short: it holds less than the song announces";
inline constexpr const char* kPlayUnknown = "this is not a song of a kind Tarvonel plays";
// Not a plain rewording of kErrorLharcLevel: that text admits level 0 alone, this one levels 0 to
// 2, so the two cannot share one condition.
inline constexpr const char* kPlayArchiveLevel =
    "the archive's header is of a level Tarvonel cannot read (it reads levels 0, 1 and 2)";
inline constexpr const char* kPlayArchiveTooLarge =
    "the song in the archive is too large to unpack, or memory is exhausted";
inline constexpr const char* kPlayPackedDamaged =
    "the song's packed data is damaged and cannot be unpacked";
inline constexpr const char* kPlayArchiveCrc =
    "the archive is damaged: the unpacked song fails its CRC check";
inline constexpr const char* kPlayVtxSize =
    "the VTX song's registers do not make whole frames of 14 bytes";
inline constexpr const char* kPlayPsgEmpty = "the PSG song has no frames";
inline constexpr const char* kPlayPsgTooLong = "the PSG song is longer than 24 hours";
inline constexpr const char* kPlayZxAySpecialPlayer =
    "the AY file needs a special player of its own, which Tarvonel does not have";
inline constexpr const char* kPlayZxAyInitNeverReturns =
    "the AY song's program does not start: its INIT routine runs for more than 10 seconds";
inline constexpr const char* kPlayZxAyBeeperOnly =
    "the AY song plays the beeper only, which a YM6 cannot hold";
inline constexpr const char* kPlaySndhIcePacked =
    "the SNDH file is packed with ICE!; unpack it first";
inline constexpr const char* kPlaySndhDmaSound = "the SNDH tune needs the STe's DMA sound";
inline constexpr const char* kPlaySndhTooLarge =
    "the SNDH file is too large for the ST's 4 MB of memory";
// Wider than kErrorSndhStartNeverReturns, as it also speaks for a start routine that stops.
inline constexpr const char* kPlaySndhStartNeverReturns =
    "the SNDH tune's program does not start: its start routine runs for more than 10 seconds, "
    "or stops";
inline constexpr const char* kPlayGzipDamaged = "the file is packed with gzip and is damaged";
inline constexpr const char* kPlayGzipUnavailable =
    "the file is packed with gzip, which this build of Tarvonel cannot unpack";
inline constexpr const char* kPlayGzipTooLarge =
    "the file is packed with gzip and unpacks to more than 256 MB";
// songWriteVgm's failures.
inline constexpr const char* kVgmNoFrames = "the song holds no frames of chip registers";
// VGM counts time in samples of 1/44100 second in a 32-bit field, and 4,294,967,295 of them last
// about 27 hours.
inline constexpr const char* kVgmTooLong = "the song is too long for a VGM file (27 hours)";
inline constexpr const char* kVgmNoGzip = "this build of Tarvonel has no zlib to write a .vgz";
inline constexpr const char* kVgmWrite = "the VGM file could not all be written";
// The VGM decoder's refusals, the same for both loaders (another chip's
// names it: song/vgm.cpp).
inline constexpr const char* kPlayVgmNoAy = "the VGM file plays no AY-3-8910-family chip";
inline constexpr const char* kPlayVgmTwoAy =
    "the VGM file plays two AY-3-8910-family chips; Tarvonel plays one";
inline constexpr const char* kPlayVgmAyType =
    "the VGM file's AY chip is of a type it does not know";
inline constexpr const char* kPlayVgmAy8930Extended =
    "the VGM file uses the AY8930's extended mode, which Tarvonel does not play";
inline constexpr const char* kPlayVgmShortHeader = "the VGM file is shorter than its header";
inline constexpr const char* kPlayVgmDataOutside =
    "the VGM file's data offset lies outside the file";
inline constexpr const char* kPlayVgmGd3Lies = "the VGM file's GD3 tag lies about its size";
inline constexpr const char* kPlayVgmLoopOutside = "the VGM file's loop offset lies past its data";
// Kept apart from an offset past the data: this one lies within it, but playing from there would
// take a command's operand for a command.
inline constexpr const char* kPlayVgmLoopInside =
    "the VGM file's loop offset falls inside a command";
// 24 hours are 3,810,240,000 samples at 44100 Hz, which fits an unsigned 32-bit count but not a
// signed one.
inline constexpr const char* kPlayVgmTooLong = "the VGM file's waits sum to more than 24 hours";
inline constexpr const char* kPlayVgmCutShort = "the VGM file ends inside a command";
inline constexpr const char* kPlayVgmUnknownCommand =
    "the VGM file holds a command Tarvonel does not know";
inline constexpr const char* kPlayVgmNoTime = "the VGM file's data plays no time";
// Why an SNDH tune's program stopped while it played: the song ends there.
inline constexpr const char* kStoppedSndhDmaSound = "the SNDH tune needs the STe's DMA sound";
inline constexpr const char* kStoppedSndhStuck =
    "the SNDH tune's rate routine ran for 10 seconds without returning";
inline constexpr const char* kStoppedSndhCrashed =
    "the SNDH tune's program met an exception that nothing serves";
inline constexpr const char* kPlayRefusedYm4 =
    "YM4 songs cannot be played: no player for them exists";
// The limit is on files: setupMix plays sample-mix songs whose blocks and samples are given in
// memory.
inline constexpr const char* kPlayRefusedMix1 =
    "MIX1 sample-mix songs cannot be played from a file";
// As with sample-mix songs, setupTracker plays tracker songs given in memory.
inline constexpr const char* kPlayRefusedYmt1 = "YMT1 tracker songs cannot be played from a file";
inline constexpr const char* kPlayRefusedYmt2 = "YMT2 tracker songs cannot be played from a file";

// The output calls' refusals.
inline constexpr const char* kErrorOutput = "Output must be 8000 to 192000 Hz and 1 or 2 channels";
inline constexpr const char* kErrorStereo =
    "Stereo layout must be STEREO_AUTO to STEREO_CBA and separation 0 to 100";
// The range is that of three bits, one for each of the chip's voices; 5, for example, has the
// first and third set.
inline constexpr const char* kErrorVoiceMask = "Voice mask must be 0 to 7";
inline constexpr const char* kErrorChipModel =
    "Chip model must be CHIP_AUTO, CHIP_YM2149 or CHIP_AY8910";
inline constexpr const char* kErrorQuality = "Quality must be QUALITY_EXACT or QUALITY_HIGH";
// Subsongs count from 0, so a file of three takes 0 to 2, and a file of one song takes only 0.
inline constexpr const char* kErrorSubsong = "Subsong must be 0 to the song count - 1";
// At 44100 Hz a player rate of 50 gives 882 samples a frame, but at 8000 Hz a rate of 10000 gives
// less than one, and such a frame would take no output time.
inline constexpr const char* kErrorNoWholeSample =
    "The player rate gives no whole sample per frame at this output rate";

#endif
