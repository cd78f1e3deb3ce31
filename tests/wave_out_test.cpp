// The double-buffered wave output stream, on a capturing backend of the
// tests' own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/queued_wave_out.h"
#include "audio/wave_out_stream.h"

namespace {

// What the fill function saw; the function writes the fill's number into
// every byte, so the device's bytes tell which fill they came from.
struct Fills {
    std::mutex mutex;
    std::vector<std::pair<void*, int32_t>> calls;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> sleepMicroseconds{0};
};
Fills fills;

void fill(void* buffer, int32_t size) {
    if (fills.inside.fetch_add(1) != 0) fills.overlaps.fetch_add(1);
    size_t number;
    {
        std::lock_guard<std::mutex> lock(fills.mutex);
        number = fills.calls.size();
        fills.calls.emplace_back(buffer, size);
    }
    std::memset(buffer, static_cast<int>(number & 0xFF), static_cast<size_t>(size));
    if (const int us = fills.sleepMicroseconds.load())
        std::this_thread::sleep_for(std::chrono::microseconds(us));
    fills.inside.fetch_sub(1);
}

// A backend that plays each buffer after a delay and keeps its bytes.
struct Capture {
    std::mutex mutex;
    std::vector<uint8_t> bytes;
    std::atomic<uint32_t> delayMicroseconds{200};
    AudioConfig opened;  // the configuration of the last open
};
Capture capture;

class CaptureOutput : public SystemOutput {
  public:
    bool submit(const uint8_t* data, uint32_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back({data, size});
        return true;
    }
    void finishOldest() override {
        Pending oldest;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queued_.empty()) return;
            oldest = queued_.front();
            queued_.pop_front();
            if (dropped_ > 0) {
                --dropped_;
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(capture.delayMicroseconds.load()));
        std::lock_guard<std::mutex> lock(capture.mutex);
        capture.bytes.insert(capture.bytes.end(), oldest.data, oldest.data + oldest.size);
    }
    void stop() override {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped_ = queued_.size();
    }

  private:
    struct Pending {
        const uint8_t* data;
        uint32_t size;
    };
    std::mutex mutex_;
    std::deque<Pending> queued_;
    size_t dropped_ = 0;  // the oldest queued buffers that a stop dropped
};

SystemOutput* openCapture(const AudioConfig& config, std::string&) {
    {
        std::lock_guard<std::mutex> lock(capture.mutex);
        capture.opened = config;
    }
    return new CaptureOutput;
}
SystemOutput* openNothing(const AudioConfig&, std::string& error) {
    error = "no such device";
    return nullptr;
}
const AudioBackend kCapture = {"capture", openCapture};
const AudioBackend kFailing = {"failing", openNothing};

std::vector<uint8_t> captured() {
    std::lock_guard<std::mutex> lock(capture.mutex);
    return capture.bytes;
}

// Mono at 44100 Hz on the capturing backend, with ms of sound held ahead.
AudioConfig mono(int32_t ms) {
    AudioConfig config;
    config.bufferMs = ms;
    return config;
}

int32_t fillAll(void*, void* buffer, int32_t size) {
    fill(buffer, size);
    return size;
}

size_t fillCount() {
    std::lock_guard<std::mutex> lock(fills.mutex);
    return fills.calls.size();
}

class WaveOutTest : public testing::Test {
  protected:
    void SetUp() override {
        capture.delayMicroseconds = 200;
        {
            std::lock_guard<std::mutex> lock(capture.mutex);
            capture.bytes.clear();
        }
        std::lock_guard<std::mutex> lock(fills.mutex);
        fills.calls.clear();
        fills.overlaps = 0;
        fills.sleepMicroseconds = 0;
    }
    void waitForFills(size_t n) {
        for (int i = 0; i < 5000 && fillCount() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

TEST_F(WaveOutTest, BufferSizesAndTheTwoFillsOfOpen) {
    struct Case {
        int32_t rate;
        int32_t channels;
        int32_t milliseconds;
        int32_t bytes;
    };
    const Case cases[] = {{44100, 1, 500, 22050},       {44100, 1, 10, 440},  {44100, 1, 1, 44},
                          {44100, 1, 48695, 2147448},   {48000, 2, 20, 1920}, {8000, 1, 1, 8},
                          {192000, 2, 48695, 18698880}, {22050, 2, 3, 132}};
    for (const Case c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels, " +
                     std::to_string(c.milliseconds) + " ms");
        SetUp();
        capture.delayMicroseconds = 50000;  // slow, so no refill comes during the check
        AudioConfig config = mono(c.milliseconds);
        config.rate = c.rate;
        config.channels = c.channels;
        config.device = "card 3";
        WaveOutStream stream;
        ASSERT_EQ(stream.open(kCapture, config, fillAll, nullptr), 1);
        {
            std::lock_guard<std::mutex> lock(capture.mutex);
            EXPECT_EQ(capture.opened.rate, c.rate);
            EXPECT_EQ(capture.opened.channels, c.channels);
            EXPECT_EQ(capture.opened.device, "card 3");
        }
        EXPECT_TRUE(stream.isRunning());
        EXPECT_EQ(stream.bufferBytes, c.bytes);
        {
            std::lock_guard<std::mutex> lock(fills.mutex);
            ASSERT_GE(fills.calls.size(), 2u) << "both buffers are filled before open returns";
            EXPECT_EQ(fills.calls[0].first, stream.buffers[0]);
            EXPECT_EQ(fills.calls[1].first, stream.buffers[1]);
            EXPECT_EQ(fills.calls[0].second, c.bytes);
        }
        stream.close();
        EXPECT_FALSE(stream.isRunning());
    }
}

TEST_F(WaveOutTest, RefillsComeInOrderAndPlayInOrder) {
    WaveOutStream stream;
    ASSERT_EQ(stream.open(kCapture, mono(10), fillAll, nullptr), 1);
    waitForFills(40);
    stream.close();
    const size_t made = fillCount();
    ASSERT_GE(made, 40u);
    {
        std::lock_guard<std::mutex> lock(fills.mutex);
        for (size_t i = 0; i < fills.calls.size(); ++i) {
            ASSERT_EQ(fills.calls[i].first, stream.headers[i % 2].data)
                << "buffers alternate, fill " << i;
        }
    }
    // The device played whole buffers in the order they were filled.
    const std::vector<uint8_t> played = captured();
    ASSERT_EQ(played.size() % 440, 0u);
    ASSERT_GE(played.size() / 440, 30u);
    for (size_t b = 0; b < played.size() / 440; ++b) {
        for (size_t i = 0; i < 440; ++i)
            ASSERT_EQ(played[b * 440 + i], static_cast<uint8_t>(b)) << "buffer " << b;
    }
    EXPECT_EQ(fills.overlaps.load(), 0);
}

TEST_F(WaveOutTest, CloseTwiceAndCloseUnopened) {
    WaveOutStream never;
    never.close();
    EXPECT_FALSE(never.isRunning());
    WaveOutStream stream;
    ASSERT_EQ(stream.open(kCapture, mono(20), fillAll, nullptr), 1);
    EXPECT_EQ(stream.open(kCapture, mono(20), fillAll, nullptr), 0)
        << "a running stream is not opened again";
    EXPECT_TRUE(stream.isRunning());
    stream.close();
    stream.close();
    EXPECT_FALSE(stream.isRunning());
    EXPECT_EQ(stream.buffers[0], nullptr);
    // And it opens again.
    ASSERT_EQ(stream.open(kCapture, mono(20), fillAll, nullptr), 1);
    stream.close();
}

TEST_F(WaveOutTest, RefusedOpensLeaveItClosed) {
    WaveOutStream stream;
    EXPECT_EQ(stream.open(kFailing, mono(500), fillAll, nullptr), 0);
    EXPECT_EQ(stream.openError(), "no such device") << "the backend's reason is kept";
    EXPECT_FALSE(stream.isRunning());
    stream.close();
    struct Case {
        const char* name;
        int32_t rate, channels, ms;
    };
    const Case cases[] = {{"no sound held", 44100, 1, 0}, {"too much held", 44100, 1, 48696},
                          {"rate too low", 7999, 1, 100}, {"rate too high", 192001, 2, 100},
                          {"no channels", 44100, 0, 100}, {"three channels", 44100, 3, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioConfig config = mono(c.ms);
        config.rate = c.rate;
        config.channels = c.channels;
        EXPECT_EQ(stream.open(kCapture, config, fillAll, nullptr), 0);
    }
    EXPECT_EQ(stream.open(kCapture, mono(100), nullptr, nullptr), 0);
    EXPECT_FALSE(stream.isRunning());
    EXPECT_EQ(fillCount(), 0u);
}

// Under ThreadSanitizer these show that close and the refills, and the
// notices during open, share nothing unguarded.
TEST_F(WaveOutTest, CloseWaitsForARefillInProgress) {
    fills.sleepMicroseconds = 3000;
    capture.delayMicroseconds = 0;
    for (int round = 0; round < 20; ++round) {
        WaveOutStream stream;
        ASSERT_EQ(stream.open(kCapture, mono(5), fillAll, nullptr), 1);
        std::this_thread::sleep_for(std::chrono::microseconds(500 * (round % 7)));
        stream.close();
        EXPECT_EQ(fills.inside.load(), 0) << "no fill runs once close has returned";
    }
    EXPECT_EQ(fills.overlaps.load(), 0);
}

TEST_F(WaveOutTest, NoticesDuringOpenNeverRefillTwiceAtOnce) {
    // The device finishes buffer 0 at once, while open is still filling 1.
    capture.delayMicroseconds = 0;
    fills.sleepMicroseconds = 2000;
    WaveOutStream stream;
    ASSERT_EQ(stream.open(kCapture, mono(5), fillAll, nullptr), 1);
    waitForFills(6);
    stream.close();
    EXPECT_EQ(fills.overlaps.load(), 0);
    std::lock_guard<std::mutex> lock(fills.mutex);
    for (size_t i = 0; i < fills.calls.size(); ++i)
        ASSERT_EQ(fills.calls[i].first, stream.headers[i % 2].data);
}

// The fill function's user pointer: the state of a fill needs no global.
struct Counter {
    WaveOutStream* stream = nullptr;
    std::atomic<int> fills{0};
    int closeAt = -1;  // the fill that closes the stream
    int openResult = -1;
};

int32_t countingFill(void* user, void* buffer, int32_t size) {
    Counter& c = *static_cast<Counter*>(user);
    std::memset(buffer, 0, static_cast<size_t>(size));
    const int n = c.fills.fetch_add(1) + 1;
    if (n == c.closeAt) {
        c.openResult = c.stream->open(kCapture, mono(20), countingFill, &c);
        c.stream->close();
    }
    return size;
}

TEST_F(WaveOutTest, FillFunctionsGetTheirUserPointer) {
    Counter a, b;
    WaveOutStream first, second;
    ASSERT_EQ(first.open(kCapture, mono(10), countingFill, &a), 1);
    ASSERT_EQ(second.open(kCapture, mono(10), countingFill, &b), 1);
    for (int i = 0; i < 5000 && (a.fills < 20 || b.fills < 20); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    first.close();
    second.close();
    EXPECT_GE(a.fills.load(), 20);
    EXPECT_GE(b.fills.load(), 20);
}

// A fill function may close its own stream, on the stream's thread or inside
// open: the sound stops, no fill follows, and the rest is released later.
TEST_F(WaveOutTest, AFillFunctionMayCloseItsOwnStream) {
    for (const int closeAt : {1, 2, 5}) {
        SCOPED_TRACE(closeAt);
        Counter c;
        c.closeAt = closeAt;
        auto stream = std::make_unique<WaveOutStream>();
        c.stream = stream.get();
        const int opened = stream->open(kCapture, mono(10), countingFill, &c);
        EXPECT_EQ(opened, closeAt <= 2 ? 0 : 1) << "closed during open: open gives 0";
        for (int i = 0; i < 5000 && stream->isRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(stream->isRunning());
        EXPECT_EQ(c.openResult, 0) << "open from inside a fill function is refused";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(c.fills.load(), closeAt) << "no fill after the close";
        if (closeAt == 5) {
            // It opens again; the teardown left by the fill finishes first.
            c.closeAt = -1;
            EXPECT_EQ(stream->open(kCapture, mono(10), countingFill, &c), 1);
            stream->close();
        }
        stream.reset();  // releases what the fill's close left
    }
}

// A fill that ends the sound: whole buffers of its fill's number until the
// last, which holds `lastBytes`.
struct Ending {
    std::atomic<int> fills{0};
    int lastFill = 0;
    int32_t lastBytes = 0;
    std::atomic<int> notices{0};
};

int32_t endingFill(void* user, void* buffer, int32_t size) {
    Ending& e = *static_cast<Ending*>(user);
    const int n = e.fills.fetch_add(1) + 1;
    std::memset(buffer, n, static_cast<size_t>(size));
    return n < e.lastFill ? size : e.lastBytes;
}

// A fill that fills less than a buffer ends the stream: the device plays
// exactly what was filled, however fast it plays, and no fill follows.
TEST_F(WaveOutTest, AShortFillEndsTheStreamAfterItPlays) {
    struct Case {
        const char* name;
        int lastFill;
        int32_t lastBytes;
    };
    const Case cases[] = {
        {"the first fill, empty", 1, 0},
        {"the first fill, short", 1, 100},
        {"the second fill, inside open", 2, 500},
        {"a refill, a sample short", 7, 882 - 2},
        {"a refill, empty", 5, 0},
        {"an odd count keeps whole samples", 3, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Ending e;
        e.lastFill = c.lastFill;
        e.lastBytes = c.lastBytes;
        WaveOutStream stream;
        stream.setEndNotice([](void* user) { static_cast<Ending*>(user)->notices++; }, &e);
        ASSERT_EQ(stream.open(kCapture, mono(20), endingFill, &e), 1);
        ASSERT_EQ(stream.bufferBytes, 882);
        EXPECT_TRUE(stream.waitForTheEnd(5000));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(e.fills.load(), c.lastFill) << "no fill after the end";
        EXPECT_EQ(e.notices.load(), 1);
        const std::vector<uint8_t> played = captured();
        const size_t whole = static_cast<size_t>(c.lastFill - 1) * 882;
        ASSERT_EQ(played.size(), whole + static_cast<size_t>(c.lastBytes & ~1));
        for (size_t i = 0; i < played.size(); ++i)
            ASSERT_EQ(played[i], static_cast<uint8_t>(i / 882 + 1)) << i;
        stream.close();
        EXPECT_TRUE(stream.playedToTheEnd()) << "until the next open";
    }
}

TEST_F(WaveOutTest, AShortStereoFillKeepsWholeSampleFrames) {
    Ending e;
    e.lastFill = 3;
    e.lastBytes = 103;  // 25 frames of 4 bytes and 3 bytes of the next
    AudioConfig config = mono(10);
    config.rate = 48000;
    config.channels = 2;
    WaveOutStream stream;
    ASSERT_EQ(stream.open(kCapture, config, endingFill, &e), 1);
    ASSERT_EQ(stream.bufferBytes, 960);
    EXPECT_TRUE(stream.waitForTheEnd(5000));
    stream.close();
    EXPECT_EQ(captured().size(), 2u * 960 + 100);
}

TEST_F(WaveOutTest, TheUnpacedBackendTakesEverythingAtOnce) {
    Ending e;
    e.lastFill = 50;
    e.lastBytes = 0;
    WaveOutStream stream;
    ASSERT_EQ(stream.open(kUnpacedBackend, mono(1000), endingFill, &e), 1);
    EXPECT_TRUE(stream.waitForTheEnd(5000)) << "50 s of sound in far less";
    stream.close();
    EXPECT_EQ(e.fills.load(), 50);
    const std::vector<const AudioBackend*>& rows = systemBackends();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], &kNullBackend);
    EXPECT_EQ(rows[2], &kUnpacedBackend);
    EXPECT_EQ(&systemSound(), rows.front());
}

// A clock the test moves: each sleep jumps it to its deadline at once, and
// is recorded.
struct StepClock : OutputClock {
    std::mutex mutex;
    int64_t time = 1000;
    std::vector<int64_t> sleeps;
    int64_t now() override {
        std::lock_guard<std::mutex> lock(mutex);
        return time;
    }
    bool sleepUntil(int64_t deadline) override {
        std::lock_guard<std::mutex> lock(mutex);
        sleeps.push_back(deadline);
        time = std::max(time, deadline);
        return true;
    }
    void wake() override {}
    void rearm() override {}
};

// The null backend finishes each buffer when its last sample frame would
// have been heard, counted on from the sound before it: the song takes its
// own time, as on a sound card.
TEST_F(WaveOutTest, TheNullBackendKeepsRealTime) {
    static StepClock clock;
    const AudioBackend paced = {"paced", [](const AudioConfig& config, std::string&) {
                                    return openPacedNull(config, &clock);
                                }};
    Ending e;
    e.lastFill = 6;
    e.lastBytes = 4 * 441;  // 10 ms
    WaveOutStream stream;
    // Two buffers of 100 ms, stereo at 44100 Hz.
    AudioConfig config = mono(200);
    config.channels = 2;
    ASSERT_EQ(stream.open(paced, config, endingFill, &e), 1);
    EXPECT_TRUE(stream.waitForTheEnd(5000));
    stream.close();
    const int64_t ms = 1000000;
    std::lock_guard<std::mutex> lock(clock.mutex);
    const std::vector<int64_t> want = {1000 + 100 * ms, 1000 + 200 * ms, 1000 + 300 * ms,
                                       1000 + 400 * ms, 1000 + 500 * ms, 1000 + 510 * ms};
    EXPECT_EQ(clock.sleeps, want) << "five buffers of 100 ms and one of 441 sample frames";
}

// A stand-in for wave functions that queue buffers at the device, as the
// Windows ones do: it plays written buffers in order, each when the test
// lets its time pass (`allowed` buffers more), and records how many were
// queued at the device when each one finished.
struct StandInDevice {
    std::mutex mutex;
    std::condition_variable wake;     // the player's
    std::condition_variable doneSet;  // the event of the wave functions
    std::condition_variable written;  // the test's
    bool signaled = false;
    std::deque<const void*> queued;  // written and not done, oldest first
    std::map<const void*, bool> done;
    std::vector<size_t> queuedAtFinish;
    size_t mostQueued = 0;
    size_t allowed = 0;
    bool quit = false;
    std::thread player;

    void start() {
        player = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                wake.wait(lock, [this] { return quit || (!queued.empty() && allowed > 0); });
                if (quit) return;
                --allowed;
                queuedAtFinish.push_back(queued.size());
                done[queued.front()] = true;
                queued.pop_front();
                signaled = true;
                doneSet.notify_all();
            }
        });
    }
    // Waits up to 10 s for `count` buffers queued at the device.
    bool waitForQueued(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return written.wait_for(lock, std::chrono::seconds(10),
                                [&] { return queued.size() >= count; });
    }
    // Lets the device finish one buffer, and waits until it has.
    void playOne() {
        std::unique_lock<std::mutex> lock(mutex);
        const size_t finished = queuedAtFinish.size();
        ++allowed;
        wake.notify_all();
        doneSet.wait(lock, [&] { return queuedAtFinish.size() > finished; });
    }
    void finish() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        wake.notify_all();
        player.join();
    }
};
StandInDevice standIn;

struct StandInApi {
    using Device = StandInDevice*;
    using Event = StandInDevice*;
    struct Header {
        const uint8_t* data;
        uint32_t size;
    };
    static void setData(Header& h, const uint8_t* data, uint32_t size) {
        h.data = data;
        h.size = size;
    }
    static bool prepare(Device, Header*) { return true; }
    static bool write(Device d, Header* h) {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->done[h] = false;
        d->queued.push_back(h);
        d->mostQueued = std::max(d->mostQueued, d->queued.size());
        d->wake.notify_all();
        d->written.notify_all();
        return true;
    }
    static void unprepare(Device, Header*) {}
    static bool done(const Header& h) {
        std::lock_guard<std::mutex> lock(standIn.mutex);
        return standIn.done[&h];
    }
    static void wait(Event e, uint32_t milliseconds) {
        std::unique_lock<std::mutex> lock(e->mutex);
        e->doneSet.wait_for(lock, std::chrono::milliseconds(milliseconds),
                            [e] { return e->signaled; });
        e->signaled = false;
    }
    static void reset(Device d) {
        std::lock_guard<std::mutex> lock(d->mutex);
        for (const void* h : d->queued) d->done[h] = true;
        d->queued.clear();
        d->signaled = true;
        d->doneSet.notify_all();
    }
};

// However slowly the machine runs the stream's thread, each buffer ends with
// the next already queued behind it: the device never runs dry between
// buffers. The device's time passes only when the test has seen both
// buffers queued at it, which a stream that queued a refill only once the
// device had played everything would never reach.
TEST_F(WaveOutTest, BothBuffersAreQueuedAtTheDeviceDuringSteadyPlay) {
    standIn.start();
    const AudioBackend standInBackend = {
        "stand-in", [](const AudioConfig&, std::string&) {
            return static_cast<SystemOutput*>(new QueuedWaveOut<StandInApi>(&standIn, &standIn));
        }};
    Counter c;
    WaveOutStream stream;
    ASSERT_EQ(stream.open(standInBackend, mono(20), countingFill, &c), 1);
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(standIn.waitForQueued(2)) << "buffer " << i << ": the refill never came";
        standIn.playOne();
    }
    stream.close();
    standIn.finish();
    std::lock_guard<std::mutex> lock(standIn.mutex);
    EXPECT_EQ(standIn.mostQueued, 2u);
    ASSERT_EQ(standIn.queuedAtFinish.size(), 30u);
    for (size_t i = 0; i < standIn.queuedAtFinish.size(); ++i)
        EXPECT_EQ(standIn.queuedAtFinish[i], 2u) << "buffer " << i;
    EXPECT_TRUE(standIn.queued.empty()) << "close drops what the device held";
}

}  // namespace
