// The double-buffered wave output stream, on the test device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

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

size_t fillCount() {
    std::lock_guard<std::mutex> lock(fills.mutex);
    return fills.calls.size();
}

class WaveOutTest : public testing::Test {
  protected:
    void SetUp() override {
        wave::setOutputDevice("test");
        wave::setTestDeviceDelay(200);
        wave::clearTestDeviceBytes();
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
        int32_t milliseconds;
        int32_t bytes;
    };
    for (const Case c : {Case{500, 22050}, Case{10, 441}, Case{1, 44}, Case{48695, 2147449}}) {
        SCOPED_TRACE(c.milliseconds);
        SetUp();
        wave::setTestDeviceDelay(50000);  // slow, so no refill comes during the check
        WaveOutStream stream;
        ASSERT_EQ(stream.open(fill, c.milliseconds), 1);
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
    ASSERT_EQ(stream.open(fill, 10), 1);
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
    const std::vector<uint8_t> played = wave::testDeviceBytes();
    ASSERT_EQ(played.size() % 441, 0u);
    ASSERT_GE(played.size() / 441, 30u);
    for (size_t b = 0; b < played.size() / 441; ++b) {
        for (size_t i = 0; i < 441; ++i)
            ASSERT_EQ(played[b * 441 + i], static_cast<uint8_t>(b)) << "buffer " << b;
    }
    EXPECT_EQ(fills.overlaps.load(), 0);
}

TEST_F(WaveOutTest, CloseTwiceAndCloseUnopened) {
    WaveOutStream never;
    never.close();
    EXPECT_FALSE(never.isRunning());
    WaveOutStream stream;
    ASSERT_EQ(stream.open(fill, 20), 1);
    EXPECT_EQ(stream.open(fill, 20), 0) << "a running stream is not opened again";
    EXPECT_TRUE(stream.isRunning());
    stream.close();
    stream.close();
    EXPECT_FALSE(stream.isRunning());
    EXPECT_EQ(stream.buffers[0], nullptr);
    // And it opens again.
    ASSERT_EQ(stream.open(fill, 20), 1);
    stream.close();
}

TEST_F(WaveOutTest, RefusedOpensLeaveItClosed) {
    wave::setOutputDevice("test:fail");
    WaveOutStream stream;
    EXPECT_EQ(stream.open(fill, 500), 0);
    EXPECT_FALSE(stream.isRunning());
    stream.close();
    wave::setOutputDevice("test");
    EXPECT_EQ(stream.open(fill, 0), 0);
    EXPECT_EQ(stream.open(fill, 48696), 0);
    EXPECT_EQ(stream.open(nullptr, 100), 0);
    EXPECT_FALSE(stream.isRunning());
    EXPECT_EQ(fillCount(), 0u);
}

TEST_F(WaveOutTest, NoSystemDeviceWithoutItsOutput) {
    wave::setOutputDevice("default");
    wave::setSystemOutputOpener(nullptr);
    WaveOutStream stream;
    EXPECT_EQ(stream.open(fill, 100), 0);
}

// Under ThreadSanitizer these show that close and the refills, and the
// notices during open, share nothing unguarded.
TEST_F(WaveOutTest, CloseWaitsForARefillInProgress) {
    fills.sleepMicroseconds = 3000;
    wave::setTestDeviceDelay(0);
    for (int round = 0; round < 20; ++round) {
        WaveOutStream stream;
        ASSERT_EQ(stream.open(fill, 5), 1);
        std::this_thread::sleep_for(std::chrono::microseconds(500 * (round % 7)));
        stream.close();
        EXPECT_EQ(fills.inside.load(), 0) << "no fill runs once close has returned";
    }
    EXPECT_EQ(fills.overlaps.load(), 0);
}

TEST_F(WaveOutTest, NoticesDuringOpenNeverRefillTwiceAtOnce) {
    // The device finishes buffer 0 at once, while open is still filling 1.
    wave::setTestDeviceDelay(0);
    fills.sleepMicroseconds = 2000;
    WaveOutStream stream;
    ASSERT_EQ(stream.open(fill, 5), 1);
    waitForFills(6);
    stream.close();
    EXPECT_EQ(fills.overlaps.load(), 0);
    std::lock_guard<std::mutex> lock(fills.mutex);
    for (size_t i = 0; i < fills.calls.size(); ++i)
        ASSERT_EQ(fills.calls[i].first, stream.headers[i % 2].data);
}

}  // namespace
