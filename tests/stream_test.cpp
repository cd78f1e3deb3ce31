// tarvonel-stream as a board sees it: the bytes that arrive on the far end of
// a pseudo-terminal, frame by frame, against the rows the converter writes;
// the silence at the end and on signals; the refusals; a device that goes
// away; and the keys on a terminal.

#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

#include <array>
#include <cstring>
#include <mutex>

#include "tests/support/program_test.h"
#include "tests/support/terminal.h"
#include "tool/frame_schedule.h"

extern char** environ;

namespace {

using Row = std::array<uint8_t, 16>;

// The frame the chip is silenced with, in raw16: every other register as
// the last frame left it.
Row silentAfter(const Row& last) {
    Row r = last;
    r[7] = 0x3F;
    r[8] = r[9] = r[10] = 0;
    r[13] = 0xFF;
    r[14] = r[15] = 0;
    return r;
}

// rows, register-major, as a YM5 or YM6 stream stores them.
Bytes interleave(const std::vector<Row>& rows, size_t registers = 16) {
    Bytes out;
    for (size_t r = 0; r < registers; ++r) {
        for (const Row& row : rows) out.push_back(row[r]);
    }
    return out;
}

std::vector<Row> rowsOf(const Bytes& bytes) {
    std::vector<Row> rows(bytes.size() / 16);
    for (size_t i = 0; i < rows.size(); ++i) std::memcpy(rows[i].data(), bytes.data() + 16 * i, 16);
    return rows;
}

// A plain song's rows: every value within the bits the chip keeps, so that a
// board receives them unchanged, and register 13 written on every third
// frame only.
std::vector<Row> plainRows(uint32_t frames) {
    constexpr uint8_t kMasks[14] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F,
                                    0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F};
    std::vector<Row> rows(frames);
    uint32_t x = 12345;
    for (uint32_t f = 0; f < frames; ++f) {
        for (int r = 0; r < 14; ++r) {
            x = x * 1103515245 + 12345;
            // Registers 0 and 8 change on every other frame only, so that
            // `pairs` leaves them out of the frames between.
            const bool holds = (r == 0 || r == 8) && f % 2 == 1;
            rows[f][r] = holds ? rows[f - 1][r] : static_cast<uint8_t>((x >> 16) & kMasks[r]);
        }
        if (f % 3 != 0) rows[f][13] = 0xFF;
        // A line feed, which a line that is not raw would turn into two bytes.
        if (f == 1) rows[f][2] = 0x0A;
    }
    return rows;
}

Ym5Song plainSong(const std::vector<Row>& rows, uint16_t rate) {
    Ym5Song s;
    s.magic = "YM5!";
    s.frames = static_cast<uint32_t>(rows.size());
    s.rate = rate;
    s.loop = 0;
    s.streamGiven = true;
    s.stream = interleave(rows);
    return s;
}

// The far end of a pseudo-terminal: what a board on a serial line reads. A
// thread reads whatever arrives, keeping when each byte came.
class Board {
  public:
    Board() {
        EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        // Only the test holds the board's end: a program it starts must not,
        // or the line would never hang up.
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
        device_ = ttyname(slave_);
        thread_ = std::thread([this] { readAll(); });
    }
    ~Board() {
        stop();
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }
    const std::string& device() const { return device_; }

    // Waits up to 10 s for at least n bytes.
    bool waitFor(size_t n) {
        for (int i = 0; i < 2000; ++i) {
            if (size() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_.size();
    }
    // Stops reading (the bytes still on their way are read first) and gives
    // what came.
    Bytes stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }
    // Hangs up: the board goes away, as a USB adapter pulled out does.
    void hangUp() {
        noDrain_ = true;
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(master_);
        master_ = -1;
        close(slave_);
        slave_ = -1;
    }

  private:
    // Once told to stop, it reads what is still on its way for at most
    // 200 ms, since a program that goes on writing would keep it forever.
    void readAll() {
        uint8_t buffer[4096];
        std::chrono::steady_clock::time_point stopAt{};
        for (;;) {
            struct pollfd p = {master_, POLLIN, 0};
            const bool stopping = stop_;
            if (stopping && stopAt == std::chrono::steady_clock::time_point{})
                stopAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            if (stopping && (noDrain_ || std::chrono::steady_clock::now() > stopAt)) break;
            if (poll(&p, 1, stopping ? 50 : 10) > 0 && (p.revents & POLLIN)) {
                const ssize_t n = read(master_, buffer, sizeof buffer);
                if (n > 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    bytes_.insert(bytes_.end(), buffer, buffer + n);
                    continue;
                }
            }
            if (stopping) break;
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::string device_;
    std::mutex mutex_;
    Bytes bytes_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> noDrain_{false};
    std::thread thread_;
};

// `pairs` bytes decoded as a board does: each frame's registers 0 to 12 as
// they stand after it, and register 13 as it writes it (0xFF: none). False
// when the bytes are not frames of pairs.
struct PairsFrame {
    Row registers;
    size_t pairs;  // registers 0 to 12 the frame sent
};
bool decodePairs(const Bytes& bytes, std::vector<PairsFrame>& frames) {
    Row state{};
    size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i++] != 0xFF) return false;
        PairsFrame f{state, 0};
        f.registers[13] = 0xFF;
        f.registers[14] = f.registers[15] = 0;
        int last = -1;
        while (i < bytes.size() && bytes[i] != 0xFF) {
            if (i + 1 >= bytes.size() || bytes[i] > 13 || bytes[i] <= last) return false;
            last = bytes[i];
            f.registers[bytes[i]] = bytes[i + 1];
            if (bytes[i] < 13) {
                state[bytes[i]] = bytes[i + 1];
                ++f.pairs;
            }
            i += 2;
        }
        frames.push_back(f);
    }
    return true;
}

class StreamTest : public ProgramTest {
  protected:
    StreamTest() : ProgramTest(TARVONEL_STREAM_BIN) {}

    // The converter's rows for the song at `relative`.
    std::vector<Row> convertedRows(const std::string& relative, uint32_t frames) {
        const RunResult r = runProgram(TARVONEL_BIN, {relative});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const std::string stem = relative.substr(0, relative.rfind('.'));
        const Bytes file = readFile(stem + "_vexa.ym");
        if (file.size() < 4 + 16 * frames) return {};
        return rowsOf(Bytes(file.end() - 4 - 16 * frames, file.end() - 4));
    }

    // Starts the program, its output in files of the folder; gives its pid.
    pid_t start(const std::vector<std::string>& args) {
        const std::string out = (root_ / "stream.out").string();
        const std::string err = (root_ / "stream.err").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, root_.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<char*> argv{const_cast<char*>(program_.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    // Its exit status (as RunResult's), waiting up to 20 s.
    int finish(pid_t pid) {
        int status = 0;
        for (int i = 0; i < 2000; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "tarvonel-stream did not end";
        return -1000;
    }
    std::string errors() {
        const Bytes e = readFile("stream.err");
        return std::string(e.begin(), e.end());
    }
};

// Where each row that reached the board stands in the song: the rows must be
// the song's, in order. A machine busy enough to miss a deadline by a frame
// skips frames, which the program then counts on standard error: the count
// must be what is missing.
std::vector<size_t> placesInSong(const std::vector<Row>& got, const std::vector<Row>& song,
                                 const std::string& errors) {
    std::vector<size_t> places;
    size_t at = 0;
    for (const Row& row : got) {
        while (at < song.size() && song[at] != row) ++at;
        if (at == song.size()) {
            ADD_FAILURE() << "a frame not of the song, or out of order";
            return places;
        }
        places.push_back(at++);
    }
    const size_t missing = song.size() - got.size();
    if (missing == 0) {
        EXPECT_EQ(errors, "");
    } else {
        EXPECT_NE(errors.find(skippedText(missing)), std::string::npos) << errors;
    }
    return places;
}

TEST_F(StreamTest, BothProtocolsCarryTheConvertersRowsOverARawLine) {
    const std::vector<Row> rows = plainRows(40);
    writeFile("song.ym", plainSong(rows, 250).bytes());
    const std::vector<Row> converted = convertedRows("song.ym", 40);
    ASSERT_EQ(converted, rows);

    {
        SCOPED_TRACE("raw16");
        Board board;
        const pid_t pid = start({"--board-reset-wait", "0", "song.ym", board.device()});
        EXPECT_EQ(finish(pid), 0) << errors();
        std::vector<Row> got = rowsOf(board.stop());
        ASSERT_GE(got.size(), 2u);
        const Row silence = got.back();
        got.pop_back();
        const std::vector<size_t> places = placesInSong(got, converted, errors());
        ASSERT_EQ(places.size(), got.size());
        EXPECT_EQ(silence, silentAfter(got.back()));
    }
    {
        SCOPED_TRACE("pairs");
        Board board;
        const pid_t pid = start({"--protocol", "pairs", "--baud", "115200", "--board-reset-wait",
                                 "0", "song.ym", board.device()});
        EXPECT_EQ(finish(pid), 0) << errors();
        std::vector<PairsFrame> got;
        ASSERT_TRUE(decodePairs(board.stop(), got));
        ASSERT_GE(got.size(), 2u);
        std::vector<Row> registers;
        for (size_t f = 0; f + 1 < got.size(); ++f) registers.push_back(got[f].registers);
        const std::vector<size_t> places = placesInSong(registers, converted, errors());
        ASSERT_EQ(places.size(), registers.size());
        for (size_t f = 0; f < registers.size(); ++f) {
            SCOPED_TRACE(f);
            // Every register at the start, then only those that changed
            // since the frame sent before.
            size_t changed = 13;
            if (f > 0) {
                changed = 0;
                for (int r = 0; r < 13; ++r) changed += registers[f][r] != registers[f - 1][r];
            }
            EXPECT_EQ(got[f].pairs, changed);
        }
        EXPECT_EQ(got.back().registers, silentAfter(registers.back()));
    }
}

// Songs of one or two frames that use what a plain chip cannot play: what
// reaches the board, and the warning that names what is missing.
TEST_F(StreamTest, EffectsAreTakenOutWithAWarning) {
    struct Case {
        const char* name;
        Bytes song;
        std::vector<Row> sent;
        const char* warning;  // empty: none
    };
    const auto ym = [](const char* magic, std::vector<Row> rows, Bytes drums = {}) {
        Ym5Song s;
        s.magic = magic;
        s.frames = static_cast<uint32_t>(rows.size());
        s.loop = 0;
        s.streamGiven = true;
        s.stream = interleave(rows);
        if (!drums.empty()) {
            s.drums = 1;
            s.drumBytes = {0, 0, 0, static_cast<uint8_t>(drums.size())};
            appendBytes(s.drumBytes, drums);
        }
        return s.bytes();
    };
    const auto ym2 = [](std::vector<Row> rows) {
        Bytes out = {'Y', 'M', '2', '!'};
        appendBytes(out, interleave(rows, 14));
        return out;
    };
    const Bytes drum(40, 0x80);
    const std::vector<Case> cases = {
        {"YM5 SID on voice B: the timer's bits leave registers 1, 6 and 14",
         ym("YM5!", {{0x11, 0x2F, 0, 0, 0, 0, 0x3F, 0x38, 0x0F, 0x0E, 0x0D, 0, 0, 0xFF, 0x40, 0}}),
         {{0x11, 0x0F, 0, 0, 0, 0, 0x1F, 0x38, 0x0F, 0x0E, 0x0D, 0, 0, 0xFF, 0, 0}},
         "plays without its SIDs, which a chip on a line cannot play"},
        {"YM5 digidrum on voice C: registers 3, 8 and 15",
         ym("YM5!", {{0, 0, 0, 0x3A, 0, 0, 0, 0x38, 0x4C, 0, 0, 0, 0, 0xFF, 0, 0x20}}, drum),
         {{0, 0, 0, 0x0A, 0, 0, 0, 0x38, 0x0C, 0, 0, 0, 0, 0xFF, 0, 0}},
         "plays without its digidrums, which a chip on a line cannot play"},
        {"YM5 drum slot in a song without digidrums: bits out, no warning",
         ym("YM5!", {{0, 0, 0, 0x3A, 0, 0, 0, 0x38, 0x4C, 0, 0, 0, 0, 0xFF, 0, 0x20}}),
         {{0, 0, 0, 0x0A, 0, 0, 0, 0x38, 0x0C, 0, 0, 0, 0, 0xFF, 0, 0}},
         ""},
        {"YM6 sinus SID on A and sync-buzzer on B, envelope shape written",
         ym("YM6!", {{0, 0x95, 0, 0xE5, 0, 0, 0x21, 0x38, 0x3F, 0x1F, 0, 0, 0, 0x8E, 9, 7}}),
         {{0, 0x05, 0, 0x05, 0, 0, 0x01, 0x38, 0x1F, 0x1F, 0, 0, 0, 0x0E, 0, 0}},
         "plays without its sinus SIDs and the sync-buzzer, which a chip on a line cannot play"},
        {"YM6 SID whose timer is off plays nothing missing",
         ym("YM6!", {{0, 0x15, 0, 0, 0, 0, 0x21, 0x38, 0, 0, 0, 0, 0, 0xFF, 0, 0}}),
         {{0, 0x05, 0, 0, 0, 0, 0x01, 0x38, 0, 0, 0, 0, 0, 0xFF, 0, 0}},
         ""},
        {"YM2 drum with the envelope, then a frame that keeps it",
         ym2({{1, 2, 3, 4, 5, 6, 7, 0x38, 8, 9, 0x85, 0x44, 0x30, 0x03},
              {1, 2, 3, 4, 5, 6, 7, 0x38, 8, 9, 0x0C, 0x55, 0x66, 0xFF}}),
         {{1, 2, 3, 4, 5, 6, 7, 0x3C, 8, 9, 0, 0x44, 0, 0x0A, 0, 0},
          {1, 2, 3, 4, 5, 6, 7, 0x38, 8, 9, 0x0C, 0x44, 0, 0xFF, 0, 0}},
         "plays without its YM2 drums, which a chip on a line cannot play"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("song.ym", c.song);
        const RunResult r = run({"song.ym", "-"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<Row> wanted = c.sent;
        wanted.push_back(silentAfter(c.sent.back()));
        EXPECT_EQ(rowsOf(Bytes(r.out.begin(), r.out.end())), wanted);
        EXPECT_EQ(r.out.size(), 16 * wanted.size());
        const std::string warning =
            *c.warning == '\0' ? "" : std::string("tarvonel-stream: song.ym: ") + c.warning + "\n";
        EXPECT_EQ(r.err, warning);
    }
}

TEST_F(StreamTest, EndingSignalsSilenceTheChipFirst) {
    writeFile("song.ym", plainSong(plainRows(50), 100).bytes());
    // SIGQUIT is Ctrl-\ on the terminal, which the keys leave working.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        Board board;
        const pid_t pid = start({"--loop", "--board-reset-wait", "0", "song.ym", board.device()});
        ASSERT_TRUE(board.waitFor(16 * 10));
        kill(pid, sig);
        EXPECT_EQ(finish(pid), -sig) << errors();
        const std::vector<Row> got = rowsOf(board.stop());
        ASSERT_GE(got.size(), 11u);
        EXPECT_EQ(got.back(), silentAfter(got[got.size() - 2]));
        // Nothing but whole frames: the signal cut none short.
        EXPECT_EQ(board.size() % 16, 0u);
    }
}

// A stall of the program: the frames that come are the song's, in order,
// and those missed are skipped, not sent in a burst to catch up, and counted
// as missing. How many gaps a busy machine adds around the stall is its own
// (the exact schedule is FrameSchedule's, tested on a clock of the test's).
TEST_F(StreamTest, AStallIsSkippedToNotCaughtUp) {
    const std::vector<Row> rows = plainRows(120);
    writeFile("song.ym", plainSong(rows, 100).bytes());
    for (const bool report : {true, false}) {
        SCOPED_TRACE(report ? "--report" : "no report");
        Board board;
        std::vector<std::string> args = {"--board-reset-wait", "0", "song.ym", board.device()};
        if (report) args.insert(args.begin(), "--report");
        const pid_t pid = start(args);
        ASSERT_TRUE(board.waitFor(16 * 20));
        kill(pid, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, SIGCONT);
        EXPECT_EQ(finish(pid), 0) << errors();
        std::vector<Row> got = rowsOf(board.stop());
        ASSERT_FALSE(got.empty());
        got.pop_back();  // the silence
        size_t gaps = 0;
        size_t at = 0;
        for (const Row& row : got) {
            const size_t was = at;
            while (at < rows.size() && rows[at] != row) ++at;
            ASSERT_LT(at, rows.size()) << "a frame not of the song, or out of order";
            gaps += at != was;
            ++at;
        }
        EXPECT_GE(gaps, 1u);
        const size_t skipped = rows.size() - got.size();
        // 300 ms at 100 frames a second, less the frame that was due on waking.
        EXPECT_GE(skipped, 25u);
        const std::string said = report ? std::to_string(got.size()) + " frames sent, " +
                                              std::to_string(skipped) +
                                              " skipped; lateness at the sender: median "
                                        : "tarvonel-stream: " + std::to_string(skipped) +
                                              " frames skipped, their deadlines missed\n";
        EXPECT_NE(errors().find(said), std::string::npos) << errors();
    }
}

// --seconds gives each song the frames that fit in it, also none: a limit
// shorter than a frame period sends only the silence, looping or not.
TEST_F(StreamTest, ALimitShorterThanAFrameSendsWhatFits) {
    writeFile("song.ym", plainSong(plainRows(50), 50).bytes());
    Bytes psg = {'P', 'S', 'G', 0x1A, 10, 1};  // 1 frame a second, from version 10 on
    psg.resize(16, 0);
    for (int f = 0; f < 5; ++f) appendBytes(psg, {0xFF, 8, static_cast<uint8_t>(f + 1)});
    writeFile("slow.psg", psg);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        size_t frames;  // before the silence
    };
    const Case cases[] = {
        {"10 ms of a 50 Hz song", {"--seconds", "0.01", "song.ym", "-"}, 0},
        {"10 ms, looping", {"--loop", "--seconds", "0.01", "song.ym", "-"}, 0},
        {"20 ms: one frame", {"--seconds", "0.02", "song.ym", "-"}, 1},
        {"half a second of a 1 Hz song", {"--seconds", "0.5", "slow.psg", "-"}, 0},
        {"two songs, 30 ms each", {"--seconds", "0.03", "song.ym", "song.ym", "-"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.size(), 16 * (c.frames + 1));
        const std::vector<Row> got = rowsOf(Bytes(r.out.begin(), r.out.end()));
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back()[7], 0x3F) << "the silent frame last";
        EXPECT_EQ(got.back()[8] | got.back()[9] | got.back()[10], 0);
    }
}

// A listening slot: whole passes through the loop until the slot is filled,
// then the fade lowers the fixed volumes, 3 dB a step, to silence.
TEST_F(StreamTest, AListeningSlotPlaysWholePassesThenFades) {
    // At 50 Hz, so that a busy machine does not skip a frame's deadline.
    std::vector<Row> rows = plainRows(5);
    for (Row& row : rows) {
        for (int v = 0; v < 3; ++v) row[8 + v] = static_cast<uint8_t>(12 + v);
        row[13] = 0xFF;
    }
    Ym5Song song = plainSong(rows, 50);
    song.loop = 2;
    writeFile("song.ym", song.bytes());
    // 0.2 s: 5 frames, then loops of 3 to 11; then a fade of 4 frames.
    const RunResult r = run({"--min-seconds", "0.2", "--fade", "0.08", "song.ym", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Row> got = rowsOf(Bytes(r.out.begin(), r.out.end()));
    ASSERT_EQ(got.size(), 11u + 4u + 1u) << r.err;
    for (size_t f = 0; f < 15; ++f) {
        const size_t from = f < 5 ? f : 2 + (f - 5) % 3;
        EXPECT_EQ(got[f][0], rows[from][0]) << "frame " << f;
    }
    // The gains 1, 2/3 (-3.5 dB), 1/3 (-9.5 dB) and 0.
    const int steps[4] = {0, 1, 3, 16};
    for (int j = 0; j < 4; ++j) {
        for (int v = 0; v < 3; ++v)
            EXPECT_EQ(got[11 + j][8 + v], std::max(0, 12 + v - steps[j])) << "fade frame " << j;
    }
    // Not with --seconds, and no fade without a slot.
    EXPECT_EQ(run({"--min-seconds", "1", "--seconds", "1", "song.ym", "-"}).status, 2);
    EXPECT_EQ(run({"--fade", "1", "song.ym", "-"}).status, 2);
}

// A FIFO is a device with a reader at its far end: the program waits for
// one, notices one that leaves, and ends on a signal while a full pipe holds
// its write up.
TEST_F(StreamTest, AFifoIsWrittenOnlyAndItsReaderWatched) {
    writeFile("song.ym", plainSong(plainRows(50), 100).bytes());
    const std::string fifo = (root_ / "board.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        SCOPED_TRACE("no reader yet: it waits, then streams to the one that comes");
        const pid_t pid = start({"--board-reset-wait", "0", "song.ym", fifo});
        for (int i = 0; i < 500 && errors().find("waiting for") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(errors(),
                  "tarvonel-stream: waiting for a program to read the FIFO \"" + fifo + "\"\n");
        const int reader = open(fifo.c_str(), O_RDONLY);
        ASSERT_GE(reader, 0);
        Bytes got;
        uint8_t buffer[4096];
        for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
            got.insert(got.end(), buffer, buffer + n);
        close(reader);
        EXPECT_EQ(finish(pid), 0) << errors();
        EXPECT_EQ(got.size(), 16u * 51);
    }
    {
        SCOPED_TRACE("a reader that leaves: the device has gone");
        const pid_t pid = start({"--loop", "--board-reset-wait", "0", "song.ym", fifo});
        const int reader = open(fifo.c_str(), O_RDONLY);
        ASSERT_GE(reader, 0);
        uint8_t buffer[64];
        ASSERT_EQ(read(reader, buffer, 16), 16);
        close(reader);
        EXPECT_EQ(finish(pid), 1);
        EXPECT_NE(errors().find(fifo + ": the device has gone (Broken pipe)"), std::string::npos)
            << errors();
    }
    {
        SCOPED_TRACE("a reader that reads nothing: SIGTERM ends the held-up write");
        // 20000 frames a second fill the pipe's 64 KB in a fifth of a second.
        writeFile("fast.ym", plainSong(plainRows(50), 20000).bytes());
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        const pid_t pid =
            start({"--loop", "--baud", "4000000", "--board-reset-wait", "0", "fast.ym", fifo});
        int queued = 0;
        for (int i = 0; i < 500 && queued < 60000; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ioctl(reader, FIONREAD, &queued);
        }
        ASSERT_GE(queued, 60000) << "the pipe never filled";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(pid, SIGTERM);
        EXPECT_EQ(finish(pid), -SIGTERM) << errors();
        close(reader);
    }
}

// The wiring check, byte for byte over the line: a second (50 frames) each
// of 440 Hz on A, B and C, noise on A, and A under a triangle envelope
// started once, with the periods of a 1 MHz board (tone 1,000,000 / (16 x
// 440) = 142, noise 8 for 7.8 kHz, envelope 977 for four ramps a second),
// then the silence; each step named as it starts.
TEST_F(StreamTest, TheTestToneChecksTheWiringStepByStep) {
    Board board;
    const pid_t pid =
        start({"--test-tone", "--clock", "1000000", "--board-reset-wait", "0", board.device()});
    EXPECT_EQ(finish(pid), 0) << errors();
    const std::vector<Row> got = rowsOf(board.stop());
    std::vector<Row> wanted;
    struct Step {
        uint8_t mixer;
        int voice;
        uint8_t volume;
        bool noise, envelope;
    };
    for (const Step step : {Step{0x3E, 0, 15, false, false}, Step{0x3D, 1, 15, false, false},
                            Step{0x3B, 2, 15, false, false}, Step{0x37, 0, 15, true, false},
                            Step{0x3E, 0, 16, false, true}}) {
        for (int f = 0; f < 50; ++f) {
            Row r{};
            r[2 * step.voice] = 142;
            if (step.noise) r[6] = 8;
            r[7] = step.mixer;
            r[8 + step.voice] = step.volume;
            if (step.envelope) {
                r[11] = 977 & 0xFF;
                r[12] = 977 >> 8;
            }
            r[13] = step.envelope && f == 0 ? 0x0E : 0xFF;
            wanted.push_back(r);
        }
    }
    wanted.push_back(silentAfter(wanted.back()));
    EXPECT_EQ(got, wanted);
    const Bytes out = readFile("stream.out");
    EXPECT_EQ(std::string(out.begin(), out.end()),
              "test tone: voice A, 440 Hz\ntest tone: voice B, 440 Hz\ntest tone: voice C, 440 "
              "Hz\ntest tone: noise on voice A\ntest tone: voice A, 440 Hz under the envelope\n");
}

TEST_F(StreamTest, RefusalsSayWhy) {
    writeFile("song.ym", plainSong(plainRows(4), 50).bytes());
    writeFile("fast.ym", plainSong(plainRows(4), 1000).bytes());
    writeFile("other.ym", plainSong(plainRows(4), 50).bytes());
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* error;  // the start of standard error
    };
    const std::vector<Case> cases = {
        {"no such device",
         {"song.ym", "/dev/tarvonel-none"},
         1,
         "tarvonel-stream: cannot open \"/dev/tarvonel-none\": No such file or directory\n"},
        {"a song named last is no device, and stays as it is",
         {"song.ym", "other.ym"},
         1,
         "tarvonel-stream: \"other.ym\" is a file, not a serial device, and is left as it is "
         "(- sends to standard output)\n"},
        {"a rate the line cannot carry, with the arithmetic",
         {"fast.ym", "-"},
         1,
         "tarvonel-stream: fast.ym: cannot be streamed at 57600 baud: its 1000 frames a second of "
         "16 bytes (raw16) need 160000 baud (10 bits a byte); give a higher --baud\n"},
        {"pairs counts its longest frame",
         {"--protocol", "pairs", "--baud", "230400", "fast.ym", "-"},
         1,
         "tarvonel-stream: fast.ym: cannot be streamed at 230400 baud: its 1000 frames a second "
         "of 29 bytes (pairs, at most) need 290000 baud (10 bits a byte); give a higher --baud\n"},
        {"a baud no line runs at",
         {"--baud", "56000", "song.ym", "-"},
         2,
         "tarvonel-stream: --baud takes one of 1200, 2400"},
        {"an unknown protocol",
         {"--protocol", "midi", "song.ym", "-"},
         2,
         "tarvonel-stream: --protocol takes raw16 or pairs, not \"midi\" (try tarvonel-stream "
         "--help)\n"},
        {"no device", {"song.ym"}, 2, "tarvonel-stream: no device given"},
        {"a song that is none", {"missing.ym", "-"}, 1, "tarvonel-stream: missing.ym: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.substr(0, std::strlen(c.error)), c.error) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(readFile("other.ym"), plainSong(plainRows(4), 50).bytes());
    // Both the arithmetic's sides: 57600 carries 50 Hz raw16 with room.
    const RunResult fits = run({"--baud", "9600", "song.ym", "-"});
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_EQ(fits.out.size(), 16u * 5);
}

// The device going away is said in one line; a busy machine may add the
// count of frames it skipped, and nothing else.
TEST_F(StreamTest, ADeviceThatGoesAwayEndsWithOneLine) {
    writeFile("song.ym", plainSong(plainRows(50), 100).bytes());
    Board board;
    const pid_t pid = start({"--loop", "--board-reset-wait", "0", "song.ym", board.device()});
    ASSERT_TRUE(board.waitFor(16 * 5));
    board.hangUp();
    EXPECT_EQ(finish(pid), 1);
    const std::string e = errors();
    EXPECT_EQ(e.rfind("tarvonel-stream: " + board.device() + ": the device has gone (", 0), 0u)
        << e;
    size_t lines = 0;
    for (size_t at = 0, end; (end = e.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = e.substr(at, end - at);
        if (lines++ == 0) continue;
        EXPECT_NE(line.find(" skipped, "), std::string::npos) << "an unexpected line: " << line;
    }
    EXPECT_GE(lines, 1u);
}

// The keys, typed into tmux; the frames go to a pseudo-terminal the test
// reads, in pairs, so that a resume that sends every register shows.
TEST_F(StreamTest, KeysOnATerminalPauseInSilenceAndQuit) {
    if (!Terminal::available()) GTEST_SKIP() << "tmux is not installed";
    writeFile("song.ym", plainSong(plainRows(200), 50).bytes());
    Board board;
    Terminal t(root_);
    t.waitFor("$");
    t.run(std::string(TARVONEL_STREAM_BIN) + " --protocol pairs --loop --board-reset-wait 0 " +
          "song.ym " + board.device() + "; echo status=$?");
    t.waitFor("Name - Author");
    ASSERT_TRUE(board.waitFor(60));
    t.keys("Space");
    t.waitFor("paused");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t paused = board.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(board.size(), paused) << "frames sent while paused";
    t.keys("Space");
    ASSERT_TRUE(board.waitFor(paused + 40));
    t.keys("3");
    t.waitFor("C muted");
    const size_t muted = board.size();
    ASSERT_TRUE(board.waitFor(muted + 20));
    t.keys("q");
    t.waitFor("status=0");
    std::vector<PairsFrame> got;
    ASSERT_TRUE(decodePairs(board.stop(), got));
    // The pause's silence, then a frame of every register.
    size_t silences = 0;
    for (size_t f = 0; f + 1 < got.size(); ++f) {
        const Row& r = got[f].registers;
        if (r[7] == 0x3F && r[8] == 0 && r[9] == 0 && r[10] == 0 && got[f].pairs == 4) {
            ++silences;
            EXPECT_EQ(got[f + 1].pairs, 13u) << "the resume sent what changed only";
        }
    }
    EXPECT_EQ(silences, 1u);
    const Row& last = got.back().registers;
    EXPECT_EQ(last[7], 0x3F);
    EXPECT_EQ(last[10], 0);
    // Muted, voice C's volume went to 0 in the frames after the key.
    EXPECT_EQ(got[got.size() - 2].registers[10], 0);
}

}  // namespace
