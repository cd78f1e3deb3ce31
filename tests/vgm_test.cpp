// VGM out and in: the written file replayed by a reader of the tests' own
// into the library's chip against the song as the library plays it, the
// header and GD3 fields against a table, and VGM files read back, hostile
// ones refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chip/render_common.h"
#include "chip/ym2149.h"
#include "tarvonel.h"
#include "tests/support/song_builder.h"

namespace {

using SongPtr = std::unique_ptr<YmSong, decltype(&songDestroy)>;

// The result of songOpenMemory is dropped, so a refused file still comes back as a song. Callers
// check songLastError, which must be an empty string, before they rely on it.
SongPtr openSong(const Bytes& bytes) {
    SongPtr song(songCreate(), songDestroy);
    songOpenMemory(song.get(), bytes.data(), static_cast<int32_t>(bytes.size()));
    return song;
}

// A file that cannot be opened gives empty bytes here and no error of its own.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// There is no bounds check: the caller must know that four bytes exist from `at`. Each byte is
// widened before its shift, so a top byte of 0x80 or more does not land in a signed int's sign
// bit.
uint32_t le32(const Bytes& b, size_t at) {
    return b[at] | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
           (uint32_t{b[at + 3]} << 24);
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed write
// the test therefore goes on with whatever bytes came out. The library is given a report in either
// case: the caller's, or a local one that is thrown away.
Bytes writeVgm(YmSong* song, int32_t flags = 0, SongVgmReport* report = nullptr) {
    MemoryStream out;
    SongVgmReport own;
    EXPECT_EQ(songWriteVgm(song, out.get(), flags, report != nullptr ? report : &own), 1)
        << songLastError(song);
    return out.bytes();
}

// The tests' own VGM reader: the writes of one AY, each made before the
// sample its waits reach, rendered on a fresh chip of the header's clock
// and type. Also where the loop offset falls, in samples.
struct Replay {
    std::vector<Sample> samples;
    // Stays -1 when the file has no loop, or when its loop offset does not fall on the first byte
    // of a command.
    int64_t loopSample = -1;
    // Becomes true only when the walk stops on the end command 0x66. A bad header, an unknown
    // command or running off the end leaves it false.
    bool ok = false;
};

Replay replay(const Bytes& file) {
    Replay r;
    // The size check covers the fixed header fields read below, the last of them at 0x78.
    if (file.size() < 0x100 || std::memcmp(file.data(), "Vgm ", 4) != 0) return r;
    // VGM offsets count from the position of their own field, so a stored 0xCC means data at 0x34
    // + 0xCC = 0x100. The loop offset below works the same way from 0x1C, where a stored 0 means
    // no loop.
    const uint32_t dataAt = 0x34 + le32(file, 0x34);
    const uint32_t loopAt = le32(file, 0x1C) != 0 ? 0x1C + le32(file, 0x1C) : 0;
    // The clock given here is only a starting value. The header's clock replaces it before the
    // reset and before any sample is rendered.
    Ym2149Chip chip(2000000, 1, 44100);
    chip.setChipClock(le32(file, 0x74));
    chip.resetChip();
    chip.setModel(file[0x78] == 0x10 ? ChipModel::ym2149 : ChipModel::ay8910);
    // Time passes only here: n samples are rendered with the registers as they stand, so a write
    // is heard from the first sample of the next wait. The old size is kept as an index because
    // resize may move the buffer.
    const auto wait = [&](uint32_t n) {
        const size_t at = r.samples.size();
        r.samples.resize(at + n);
        chip.renderBlock(r.samples.data() + at, static_cast<int32_t>(n));
    };
    for (size_t at = dataAt; at < file.size();) {
        if (at == loopAt) r.loopSample = static_cast<int64_t>(r.samples.size());
        const uint8_t c = file[at];
        if (c == 0xA0) {
            // A register write takes no time, so several in a row all take effect at the same
            // sample.
            chip.setRegister(file[at + 1], file[at + 2]);
            at += 3;
        } else if (c == 0x61) {
            wait(file[at + 1] | (uint32_t{file[at + 2]} << 8));
            at += 3;
        } else if (c == 0x62 || c == 0x63) {
            // One frame at 60 Hz is 44100 / 60 = 735 samples, one at 50 Hz is 44100 / 50 = 882.
            wait(c == 0x62 ? 735 : 882);
            ++at;
        } else if (c >= 0x70 && c <= 0x7F) {
            // The low four bits hold the wait less one: 0x70 waits 1 sample, 0x7F waits 16.
            wait((c & 15) + 1u);
            ++at;
        } else {
            // Any command not handled above stops the walk, so a writer that began to use another
            // one would fail the callers' check of `ok`.
            r.ok = c == 0x66;
            break;
        }
    }
    return r;
}

// The song as the library plays it: at 44,100 Hz, mono, exact, for the
// samples the file lasts (without a fade).
std::vector<Sample> played(YmSong* song, uint64_t samples) {
    // These settings match the replay's chip, 44,100 Hz and one channel, as the two renders are
    // compared sample by sample. They stay on the song afterwards, so a caller that wants the file
    // written with the song's own settings writes it first.
    songStop(song);
    songSetOutput(song, 44100, 1);
    songSetQuality(song, QUALITY_EXACT);
    songSetPlayLength(song, samples, 0);
    songSeek(song, 0);
    songPlay(song);
    // The spare 1000 samples let a song that runs past its length show up as a wrong size, which
    // an exactly sized buffer would hide.
    std::vector<Sample> out(samples + 1000);
    size_t got = 0;
    while (got < out.size()) {
        const int32_t n = songRead(song, out.data() + got,
                                   static_cast<int32_t>(std::min<size_t>(4096, out.size() - got)));
        // A short read is not the end; only zero or a negative count is. The resize below then
        // drops the unused tail.
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return out;
}

// A YM6 song of random frames, frame-major, whose slots carry `effects`
// (0 SID, 2 sinus SID, 3 sync-buzzer; -1 none) on random voices, with
// register 13 left unwritten in some frames so that a buzzer's shape can
// change without a restart.
Ym5Song randomYm6Song(uint32_t which, std::vector<int> effects, uint32_t frames = 150) {
    std::mt19937 r(which);
    Ym5Song song;
    song.frames = frames;
    song.attributes = 0;
    song.loop = frames / 3;
    song.streamGiven = true;
    for (uint32_t f = 0; f < frames; ++f) {
        uint8_t row[16];
        for (uint8_t& b : row) b = static_cast<uint8_t>(r());
        // The high bits of registers 1, 3 and 6 carry effect data in YM6. They are cleared first,
        // so that a random byte does not switch on an effect nobody asked for and the OR below
        // starts from zeros.
        row[1] &= 0x0F;
        row[3] &= 0x0F;
        row[5] &= 0x0F;
        row[6] &= 0x1F;
        // 0xFF in register 13 means that the frame does not write it, which happens in about one
        // frame of three. Other frames hold a shape from 0 to 15.
        row[13] = r() % 3 == 0 ? 0xFF : row[13] & 15;
        for (int slot = 0; slot < 2; ++slot) {
            // With a list of one kind the remainder is 0 for both slots, so {3} puts sync-buzzers
            // in both.
            const int kind = effects[static_cast<size_t>(slot) % effects.size()];
            const int code = slot == 0 ? 1 : 3;
            const int selector = slot == 0 ? 6 : 8;
            // A slot with an effect still goes without it in about one frame of four, so effects
            // also start and stop.
            if (kind < 0 || r() % 4 == 0) continue;
            const int voice = static_cast<int>(r() % 3);
            // The kind goes in bits 6 and 7, the voice plus one in bits 4 and 5. Kind 3 on voice 1
            // gives 0xC0 | 0x20 = 0xE0. The plus one keeps the voice field from being 0, which
            // stands for no effect.
            row[code] |= static_cast<uint8_t>((kind << 6) | ((voice + 1) << 4));
            // The timer's divider selector, 1 to 7, takes the top three bits and leaves the low
            // five for the register's own value. The count in the next line runs from 1 to 255.
            // Neither is 0, so the timer has a rate.
            row[selector] = static_cast<uint8_t>((row[selector] & 0x1F) | ((1 + r() % 7) << 5));
            row[14 + slot] = static_cast<uint8_t>(1 + r() % 255);
        }
        song.stream.insert(song.stream.end(), row, row + 16);
    }
    return song;
}

Bytes randomYm6(uint32_t which, std::vector<int> effects) {
    return randomYm6Song(which, std::move(effects)).bytes();
}

// The largest difference a drum's rounding to the nearest of the 16
// volumes can make in a sample, for each voice a drum plays on: the level
// moves by at most half the widest gap between neighbouring volumes; the
// DC removal can double that, the low-pass filter (of gain 1) keeps it,
// and its three shifts round by 1 each.
int32_t drumBound(ChipModel model) {
    const auto& volumes = model == ChipModel::ym2149 ? chipVolumeTable : ayVolumeTable;
    int32_t widest = 0;
    for (int i = 1; i < 16; ++i) widest = std::max(widest, volumes[i] - volumes[i - 1]);
    // 8-bit levels reach past the top volume: the gap to it counts too.
    widest = std::max(widest, 2 * std::abs(kDrumLevels[255] - volumes[15]));
    // The half is rounded up before it is doubled: a widest gap of 101 gives 2 * 51 + 3 = 105.
    return 2 * ((widest + 1) / 2) + 3;
}

// What a song's drums make of the file: none; 4-bit levels, each one of the
// 16 volumes, so the file is still exact; 8-bit levels, rounded.
enum class Drums { none, fourBit, rounded };

struct ExactCase {
    const char* name;
    Bytes song;
    // Sets both the error allowed between the two renders and which drum counts of the report must
    // be above zero.
    Drums drums;
};

// Renders the song twice, once through the written file on a bare chip and once by the library,
// and compares the two. An ASSERT that fails leaves only this function, so the caller's loop still
// runs the cases after it.
void expectReplayMatches(const ExactCase& c) {
    SCOPED_TRACE(c.name);
    const SongPtr song = openSong(c.song);
    ASSERT_STREQ(songLastError(song.get()), "");
    SongVgmReport report;
    // Written before played() changes the song's output, quality and length.
    const Bytes file = writeVgm(song.get(), 0, &report);
    const Replay r = replay(file);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.samples.size(), report.samples);
    EXPECT_EQ(le32(file, 0x18), report.samples);
    const std::vector<Sample> reference = played(song.get(), report.samples);
    ASSERT_EQ(reference.size(), r.samples.size());
    // Everything but rounded drums must match to the last bit. The model is taken from the file's
    // type byte, as the volume tables of the two chips differ.
    const int32_t bound =
        c.drums == Drums::rounded
            ? drumBound(file[0x78] == 0x10 ? ChipModel::ym2149 : ChipModel::ay8910)
            : 0;
    int32_t worst = 0;
    // The size itself stands for "no difference yet", since no sample has that index.
    size_t first = reference.size();
    for (size_t i = 0; i < reference.size(); ++i) {
        const int32_t d = std::abs(int32_t{reference[i]} - int32_t{r.samples[i]});
        if (d > 0 && first == reference.size()) first = i;
        worst = std::max(worst, d);
    }
    EXPECT_LE(worst, bound) << "first differs at sample " << first;
    // Four-bit drums must be counted as drum steps but not as rounded ones, which is what tells
    // them from the 8-bit kind.
    EXPECT_EQ(report.drumSteps > 0, c.drums != Drums::none);
    EXPECT_EQ(report.roundedDrumSteps > 0, c.drums == Drums::rounded);
}

// Shared by the writing and the reading tests, so a song added here is checked both ways. Its
// `drums` value must be right, as both tests go by it.
std::vector<ExactCase> fixtureCases() {
    const std::string play = TARVONEL_FIXTURES "/play/";
    std::vector<ExactCase> cases = {
        {"YM6 SIDs", randomYm6(1, {0}), Drums::none},
        {"YM6 sync-buzzers", randomYm6(2, {3}), Drums::none},
        {"YM6 SID, sinus SID and sync-buzzer", randomYm6(3, {0, 2, 3, 3}), Drums::none},
        {"YM6 plain", randomYm6(4, {-1}), Drums::none},
        {"YM3b", readFile(play + "ym3b-loop.ym"), Drums::none},
        {"VTX (AY)", readFile(play + "vtx-ay.vtx"), Drums::none},
        {"PSG", readFile(play + "psg-all.psg"), Drums::none},
        {"the example song", readFile(TARVONEL_EXAMPLE), Drums::none},
        {"YM2 drums", readFile(play + "ym2-drum.ym"), Drums::rounded},
        {"YM5 drums", readFile(play + "ym5-drums.ym"), Drums::rounded},
        {"YM6 4-bit drums", readFile(play + "ym6-drums-4bit.ym"), Drums::fourBit},
    };
#if defined(TARVONEL_SNDH_FIXTURES)
    // These songs join only in a build that names their folder, so the number of cases depends on
    // the build.
    for (const char* name : {"sid.sndh", "buzzer.sndh", "mixall.sndh", "timer-a.sndh"})
        cases.push_back(
            {name, readFile(std::string(TARVONEL_SNDH_FIXTURES "/") + name), Drums::none});
#endif
#if defined(TARVONEL_AY_FIXTURES)
    cases.push_back(
        {"counter-im1.ay", readFile(TARVONEL_AY_FIXTURES "/counter-im1.ay"), Drums::none});
#endif
    return cases;
}

TEST(VgmOut, ReplayedWritesGiveTheExactRender) {
    for (const ExactCase& c : fixtureCases()) expectReplayMatches(c);
}

// A GD3 string at `at`: UTF-16LE to its 0 word, as plain text (the tests'
// strings are ASCII); moves at past it.
std::string gd3String(const Bytes& file, size_t& at) {
    std::string s;
    for (; at + 1 < file.size(); at += 2) {
        const uint32_t c = file[at] | (uint32_t{file[at + 1]} << 8);
        // The 0 word is stepped over before returning, so the next call starts at the next string.
        // An empty string is just this word and still moves `at` by 2.
        if (c == 0) {
            at += 2;
            return s;
        }
        s.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    // Reached when the file ends with no 0 word; the text gathered so far is returned.
    return s;
}

TEST(VgmOut, HeaderAndTagFields) {
    struct Case {
        const char* name;
        uint32_t clock;
        uint16_t rate;
        int32_t model;  // CHIP_AUTO: the song's
        uint8_t type;
        // The header's rate field is expected to hold 50 or 60 for songs at those rates, and 0 for
        // the song at 100 Hz.
        uint32_t rateField;
        const char* system;
    };
    const Case cases[] = {
        {"Atari ST, 50 Hz", 2000000, 50, CHIP_AUTO, 0x10, 50, "Atari ST"},
        {"Amstrad CPC, 60 Hz, played as an AY", 1000000, 60, CHIP_AY8910, 0x00, 60, "Amstrad CPC"},
        {"ZX Spectrum clock, 100 Hz", 1773400, 100, CHIP_AUTO, 0x10, 0, "ZX Spectrum"},
        {"an unknown clock", 1234567, 50, CHIP_AUTO, 0x10, 50, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ym5Song ym;
        ym.frames = 40;
        ym.loop = 10;
        ym.clock = c.clock;
        ym.rate = c.rate;
        ym.comment = "Line one\nline two";
        const SongPtr song = openSong(ym.bytes());
        ASSERT_STREQ(songLastError(song.get()), "");
        if (c.model != CHIP_AUTO) songSetChipModel(song.get(), c.model);
        const Bytes file = writeVgm(song.get());
        const Replay r = replay(file);
        ASSERT_TRUE(r.ok);
        // All rates in the table divide 44100 without a remainder: 882, 735 and 441 samples a
        // frame. A rate that does not would make the exact products below wrong.
        const uint32_t period = 44100 / c.rate;
        EXPECT_EQ(le32(file, 0x04), file.size() - 4);
        EXPECT_EQ(le32(file, 0x08), 0x171u);
        EXPECT_EQ(le32(file, 0x18), 40 * period);
        // The loop runs from frame 10 to the end at frame 40, so 30 frames repeat: 26460 samples
        // at 50 Hz. Its start, 10 frames or 8820 samples in, is checked through the replay in the
        // next line.
        EXPECT_EQ(le32(file, 0x20), 30 * period);
        EXPECT_EQ(r.loopSample, 10 * period);
        EXPECT_EQ(le32(file, 0x24), c.rateField);
        EXPECT_EQ(le32(file, 0x34), 0xCCu);
        EXPECT_EQ(le32(file, 0x74), c.clock);
        EXPECT_EQ(file[0x78], c.type);
        EXPECT_EQ(file[0x79], 0x01);
        // Every header word not checked by name must be 0, so a clock written for some other chip
        // would be caught. 0x78 is left out because its first two bytes are the type and flags
        // checked above.
        for (uint32_t at = 0x0C; at < 0x100; at += 4) {
            if (at == 0x14 || at == 0x18 || at == 0x1C || at == 0x20 || at == 0x24 || at == 0x34 ||
                at == 0x74 || at == 0x78)
                continue;
            EXPECT_EQ(le32(file, at), 0u) << "field at " << at;
        }
        size_t at = 0x14 + le32(file, 0x14);
        ASSERT_EQ(std::memcmp(file.data() + at, "Gd3 ", 4), 0);
        EXPECT_EQ(le32(file, at + 4), 0x100u);
        // The tag's length leaves out its own 12 bytes of mark, version and length. Adding them
        // must reach the file's end exactly, so nothing may follow the tag.
        EXPECT_EQ(at + 12 + le32(file, at + 8), file.size());
        at += 12;
        // GD3 has eleven strings in a fixed order, the English text before the Japanese where
        // there are both. "Name" and "Author" are the song builder's defaults, and the line breaks
        // of the comment come out as \r\n.
        const std::string expected[11] = {"Name",
                                          "",
                                          "",
                                          "",
                                          c.system,
                                          "",
                                          "Author",
                                          "",
                                          "",
                                          "",
                                          "made with Tarvonel\r\nLine one\r\nline two"};
        // Each call moves `at` to the next string, so the order of `expected` matters and one
        // misread string shifts those after it.
        for (const std::string& e : expected) EXPECT_EQ(gd3String(file, at), e);
    }
}

TEST(VgmOut, RefusesWhatHasNoFrames) {
    // No song has been opened, so the write must return 0 and leave a reason. The report may be
    // null.
    SongPtr song(songCreate(), songDestroy);
    MemoryStream out;
    EXPECT_EQ(songWriteVgm(song.get(), out.get(), 0, nullptr), 0);
    EXPECT_STRNE(songLastError(song.get()), "");
}

}  // namespace

namespace {

// A VGM file made by hand: a 1.71 header with the AY's clock and type, and
// the data given, then 0x66.
struct HandVgm {
    uint32_t version = 0x171;
    uint32_t clock = 1789773;
    uint8_t type = 0x00, flags = 0x01;
    uint32_t dataOffset = 0xCC;
    // Volume 15 on the first voice and 0x40 in register 0, a wait of 882 samples, volume 0,
    // another 882: two frames at 50 Hz.
    Bytes data = {0xA0, 0x08, 0x0F, 0xA0, 0x00, 0x40, 0x63, 0xA0, 0x08, 0x00, 0x63};
    // Offsets count from the file's start. The values are stored as given, so a relative offset
    // must already have its field's position taken off.
    std::vector<std::pair<uint32_t, uint32_t>> fields;  // more header fields, by offset
    Bytes tail;                                         // after the 0x66

    Bytes bytes() const {
        // At least 0x80 bytes at first, so that the writes up to 0x79 fit even with a very early
        // data offset. The resize below then cuts to the real start: a data offset of 0x0C leaves
        // a header of 0x40 bytes, with no room for the AY's field.
        Bytes b(std::max<size_t>(0x34 + dataOffset, 0x80), 0);
        const auto put = [&](uint32_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        std::memcpy(b.data(), "Vgm ", 4);
        put(0x08, version);
        put(0x34, dataOffset);
        put(0x74, clock);
        b[0x78] = type;
        b[0x79] = flags;
        b.resize(0x34 + dataOffset);
        b.insert(b.end(), data.begin(), data.end());
        b.push_back(0x66);
        b.insert(b.end(), tail.begin(), tail.end());
        put(0x04, static_cast<uint32_t>(b.size() - 4));
        // Applied last, so an entry can replace any field set above, the file's length included.
        for (const auto& [at, v] : fields) put(at, v);
        return b;
    }
};

TEST(VgmIn, PlaysWhatItsLogWrites) {
    // Written from songs of each kind and read back, a VGM plays exactly
    // as the song it came from: its writes at their samples.
    for (const ExactCase& c : fixtureCases()) {
        // Rounded drums are left out because the file holds the nearest volumes and no longer
        // sounds exactly like the song.
        if (c.drums == Drums::rounded) continue;
        SCOPED_TRACE(c.name);
        const SongPtr song = openSong(c.song);
        SongVgmReport report;
        const Bytes file = writeVgm(song.get(), 0, &report);
        const SongPtr vgm = openSong(file);
        ASSERT_STREQ(songLastError(vgm.get()), "");
        EXPECT_EQ(songGetType(vgm.get()), SONG_VGM);
        EXPECT_EQ(songGetPlayerRate(vgm.get()), 50);
        // Rounds up, so a last part of a frame counts as one: 882 samples are 1 frame, 883 are 2.
        EXPECT_EQ(songGetFrameCount(vgm.get()), static_cast<int32_t>((report.samples + 881) / 882));
        EXPECT_EQ(songGetChipClock(vgm.get()), le32(file, 0x74));
        EXPECT_EQ(played(vgm.get(), report.samples), played(song.get(), report.samples));
    }
}

TEST(VgmIn, ReadsTheHeaderTagAndGzip) {
    Ym5Song ym = randomYm6Song(5, {-1}, 60);
    ym.loop = 25;
    ym.name = "Title";
    ym.author = "Composer";
    ym.comment = "Notes";
    const SongPtr song = openSong(ym.bytes());
    // openSong is given no hint of the packing, so the reader must tell a gzip file from a plain
    // one by its bytes.
    for (const int32_t flags : {0, VGM_GZIP}) {
        SCOPED_TRACE(flags);
        const Bytes file = writeVgm(song.get(), flags);
        const SongPtr vgm = openSong(file);
        ASSERT_STREQ(songLastError(vgm.get()), "");
        SongInfo info;
        songGetInfo(vgm.get(), &info);
        EXPECT_STREQ(info.songName, "Title");
        EXPECT_STREQ(info.songAuthor, "Composer");
        // The writer puts its own line before the song's comment, and the \r\n in the tag is read
        // back as \n.
        EXPECT_STREQ(info.songComment, "made with Tarvonel\nNotes");
        EXPECT_EQ(songGetFrameCount(vgm.get()), 60);
        EXPECT_EQ(songGetLoopFrame(vgm.get()), 25);
        // The frames: the registers as the chip keeps them, 13 where written.
        static constexpr uint8_t kBits[14] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F,
                                              0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F};
        for (int32_t f = 0; f < 60; ++f) {
            uint8_t a[16], b[16];
            ASSERT_EQ(songGetFrame(song.get(), f, a), 1);
            ASSERT_EQ(songGetFrame(vgm.get(), f, b), 1);
            for (int r = 0; r < 14; ++r) {
                // Register 13 is compared with 0xFF before any masking, as the mask would turn
                // "not written" into shape 15.
                const uint8_t expected = r == 13 && a[13] == 0xFF ? 0xFF : a[r] & kBits[r];
                EXPECT_EQ(b[r], expected) << "frame " << f << ", register " << r;
            }
        }
    }
}

TEST(VgmIn, TextsGoThroughUtf16) {
    struct Case {
        const char* name;
        const char* title;  // as the YM song holds it
        const char* read;   // as the VGM read back gives it, UTF-8
    };
    // The musical note lies above U+FFFF and needs two UTF-16 units. The lone byte 0xE9 is not
    // valid UTF-8, so it is taken as Latin-1 and comes back as the two bytes C3 A9.
    const Case cases[] = {
        {"ASCII", "Title", "Title"},
        {"UTF-8, a pair of surrogates among them", "Caf\xC3\xA9 \xE2\x99\xAB \xF0\x9F\x8E\xB5",
         "Caf\xC3\xA9 \xE2\x99\xAB \xF0\x9F\x8E\xB5"},
        {"a Latin-1 byte of an older song", "Caf\xE9", "Caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ym5Song ym = randomYm6Song(6, {-1}, 10);
        ym.name = c.title;
        const SongPtr song = openSong(ym.bytes());
        const SongPtr vgm = openSong(writeVgm(song.get()));
        ASSERT_STREQ(songLastError(vgm.get()), "");
        SongInfo info;
        songGetInfo(vgm.get(), &info);
        EXPECT_STREQ(info.songName, c.read);
    }
}

TEST(VgmIn, TakesWhatItMaySkip) {
    struct Case {
        const char* name;
        HandVgm vgm;
        uint32_t clock;
        int32_t frames;
    };
    HandVgm block;  // a data block and another chip's write, skipped
    // The block's size is the four bytes after its type, low byte first: 3 here, followed by the
    // bytes 1, 2, 3. A reader that did not skip them would take them for commands.
    block.data.insert(block.data.begin(), {0x67, 0x66, 0x00, 0x03, 0x00, 0x00, 0x00, 1, 2, 3});
    // Bit 7 of the register number addresses a second AY, so 0x88 is not a write to this one's
    // register 8.
    block.data.insert(block.data.begin(), {0xA0, 0x88, 0x0F, 0x4F, 0x00});
    HandVgm halved;  // a YM2149 whose divider pin is held low
    halved.type = 0x10;
    // Bit 4 of the flags halves the clock: 1789773 / 2 is 894886 with the half dropped, as the
    // table expects.
    halved.flags = 0x11;
    HandVgm old;  // 1.51's header ends at 0x80
    old.version = 0x151;
    old.dataOffset = 0x80 - 0x34;
    const Case cases[] = {
        {"a plain file", HandVgm{}, 1789773, 2},
        {"a data block and a second chip's write", block, 1789773, 2},
        {"a YM2149 at half its clock", halved, 894886, 2},
        {"a 1.51 header", old, 1789773, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SongPtr vgm = openSong(c.vgm.bytes());
        ASSERT_STREQ(songLastError(vgm.get()), "");
        EXPECT_EQ(songGetChipClock(vgm.get()), c.clock);
        EXPECT_EQ(songGetFrameCount(vgm.get()), c.frames);
        uint8_t row[16];
        ASSERT_EQ(songGetFrame(vgm.get(), 0, row), 1);
        // The first frame must hold volume 15. The write of 0 comes after the first wait and
        // belongs to the second frame.
        EXPECT_EQ(row[8], 0x0F);
        EXPECT_EQ(row[0], 0x40);
    }
}

TEST(VgmIn, RefusesHostileFilesWithTheirReason) {
    struct Case {
        const char* name;
        HandVgm vgm;
        const char* reason;  // a part of the refusal
    };
    std::vector<Case> cases;
    // Each case starts from a fresh, valid HandVgm and `change` spoils one thing, so the refusal
    // can be tied to it.
    const auto add = [&](const char* name, const char* reason, auto change) {
        HandVgm v;
        change(v);
        cases.push_back({name, v, reason});
    };
    add("waits past 24 hours", "24 hours", [](HandVgm& v) {
        // 58200 waits of 65535 samples make 3,814,137,000, just over the 3,810,240,000 samples of
        // 24 hours at 44,100 Hz and still within 32 bits.
        for (int i = 0; i < 58200; ++i) v.data.insert(v.data.end(), {0x61, 0xFF, 0xFF});
    });
    add("a data offset past the file", "data offset", [](HandVgm& v) {
        v.fields.push_back({0x34, 0x10000});
    });
    add("a data offset inside the header's start", "data offset", [](HandVgm& v) {
        v.fields.push_back({0x34, 4});
    });
    add("a GD3 that lies about its size", "GD3", [](HandVgm& v) {
        // The tag claims 0xFFFF bytes of text where four follow.
        v.tail = {'G', 'd', '3', ' ', 0, 1, 0, 0, 0xFF, 0xFF, 0, 0, 'A', 0, 0, 0};
        // The tag sits after 11 bytes of data and the 0x66, at 0x100 + 12. Changing the default
        // data would move it and this offset with it.
        v.fields.push_back({0x14, 0x100 + 12 - 0x14});
    });
    add("a GD3 offset past the file", "GD3", [](HandVgm& v) {
        v.fields.push_back({0x14, 0x7FFFFFFF});
    });
    add("a loop offset past the end", "loop offset", [](HandVgm& v) {
        v.fields.push_back({0x1C, 0x1000});
    });
    add("a loop offset inside a command", "loop offset", [](HandVgm& v) {
        // Points at the second byte of the first command: inside the data, but not where a command
        // starts.
        v.fields.push_back({0x1C, 0x100 + 1 - 0x1C});
    });
    add("another chip beside the AY", "YM2612", [](HandVgm& v) {
        v.fields.push_back({0x2C, 7670453});
    });
    add("an SN76489 beside the AY", "SN76489", [](HandVgm& v) {
        v.fields.push_back({0x0C, 3579545});
    });
    // Bit 30 of a VGM clock field marks a second chip of the same kind.
    add("two AY chips", "two", [](HandVgm& v) { v.clock |= 0x40000000; });
    add("the AY8930's extended mode", "AY8930", [](HandVgm& v) {
        v.type = 0x03;
        // The mode is chosen by the high four bits written to register 13, so the type alone is
        // not enough for this case.
        v.data.insert(v.data.begin(), {0xA0, 0x0D, 0xA0});
    });
    add("no AY field before 1.51", "no AY", [](HandVgm& v) { v.version = 0x150; });
    // The data would start at 0x40, before 0x74, so bytes at the AY field's place are no longer
    // header.
    add("the AY field at the data's start", "no AY",
        [](HandVgm& v) { v.dataOffset = 0x40 - 0x34; });
    add("an unknown chip type", "type", [](HandVgm& v) { v.type = 0x20; });
    add("an unknown command", "command", [](HandVgm& v) { v.data.insert(v.data.begin(), 0x69); });
    add("a write cut short", "ends inside", [](HandVgm& v) {
        v.data = {0x63, 0xA0, 0x08};
        // The length is set to 0 because bytes() works it out with the closing 0x66, which the
        // loop below removes for this case.
        v.fields.push_back({0x04, 0});
    });
    add("a data block larger than the file", "ends inside", [](HandVgm& v) {
        v.data.insert(v.data.begin(), {0x67, 0x66, 0x00, 0xFF, 0xFF, 0xFF, 0x0F});
    });
    add("no time at all", "no time", [](HandVgm& v) { v.data = {0xA0, 0x08, 0x0F}; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases expect "ends inside"; three bytes of data pick out the cut write. The
        // oversized block keeps its 0x66, as its own length already runs past the file.
        Bytes bytes = c.vgm.bytes();
        // A command cut short: the file ends inside it, no 0x66.
        if (std::strcmp(c.reason, "ends inside") == 0 && bytes.back() == 0x66 &&
            c.vgm.data.size() == 3)
            bytes.pop_back();
        SongPtr song(songCreate(), songDestroy);
        EXPECT_EQ(songOpenMemory(song.get(), bytes.data(), static_cast<int32_t>(bytes.size())), 0);
        EXPECT_NE(std::string(songLastError(song.get())).find(c.reason), std::string::npos)
            << songLastError(song.get());
    }
}

TEST(VgmIn, ConvertsToYm6AtItsRateOrTheOneAskedFor) {
    Ym5Song ym;
    ym.frames = 50;
    const SongPtr song = openSong(ym.bytes());
    const Bytes file = writeVgm(song.get());
    // 0 keeps the file's own 50 Hz. At 100 Hz the same second of music takes twice the frames, 100
    // for 50.
    for (const int32_t rate : {0, 100}) {
        SCOPED_TRACE(rate);
        SongPtr converter(songCreate(), songDestroy);
        songConvertRate(converter.get(), rate);
        MemoryStream out;
        StdoutCapture shown;
        ASSERT_EQ(songLoadMemory(converter.get(), file.data(), static_cast<int32_t>(file.size()),
                                 out.get()),
                  1)
            << songLastError(converter.get());
        shown.text();
        const Bytes ym6 = out.bytes();
        // Stops the test before the header bytes below are read from an output too short to hold
        // them.
        ASSERT_GT(ym6.size(), 34u);
        EXPECT_EQ(std::memcmp(ym6.data(), "YM6!VoRtIxE!", 12), 0);
        // YM6 stores its frame count high byte first, unlike VGM's fields, so le32 does not fit
        // here.
        const uint32_t frames = (uint32_t{ym6[12]} << 24) | (uint32_t{ym6[13]} << 16) |
                                (uint32_t{ym6[14]} << 8) | ym6[15];
        EXPECT_EQ(frames, rate == 0 ? 50u : 100u);
    }
}

}  // namespace
