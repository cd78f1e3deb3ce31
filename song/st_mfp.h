// The Atari ST's MK68901 MFP as SNDH players use it: its interrupt
// registers and its four timers in delay mode, on the 68000's time line.
//
// Time is counted in 68000 cycles from the machine's start; the timers
// count the MFP's own 2,457,600 Hz clock, which the cycles are turned into
// exactly (cycle c is MFP tick floor(c x 2,457,600 / 8,021,247)). A timer
// in delay mode counts its data register's value (0: 256) down through its
// prescaler and, when the count passes from 1, reloads it and raises its
// channel; event and pulse modes are stored and count nothing.
//
// Channels, as the datasheet numbers them (15 the highest priority): an
// interrupt is requested when a channel is pending, unmasked, and no
// channel of higher or equal priority is in service. Register pairs hold A
// in the high byte (channels 15-8), B in the low one.
#ifndef TARVONEL_SONG_ST_MFP_H
#define TARVONEL_SONG_ST_MFP_H

#include <cstdint>

inline constexpr int64_t kStCpuHz = 8021247;
inline constexpr int64_t kMfpHz = 2457600;

class StMfp {
  public:
    // The register at 0xFFFA00 + offset (odd, 1 to 0x2F) read or written
    // at cycle now; the timers are brought to now first.
    uint8_t read(uint32_t offset, int64_t now);
    void write(uint32_t offset, uint8_t value, int64_t now);

    // Brings the timers to cycle now, raising the channels of the events
    // up to it.
    void advance(int64_t now);
    // The cycle of the next timer event, or INT64_MAX with none running.
    int64_t nextEvent() const;

    // The channel whose interrupt is requested, or -1.
    int32_t requested() const;
    // The 68000 takes the interrupt of `channel`: gives its vector, and
    // ends its pending (and, with software end of interrupt, starts its
    // service).
    uint32_t acknowledge(int32_t channel);

    // As TOS leaves it: vectors at 0x40 with software end of interrupt,
    // timer C at 200 Hz for the 200 Hz counter, enabled and unmasked.
    void setAsTosLeavesIt(int64_t now);

    // The channel of timer t (0 A to 3 D).
    static int32_t timerChannel(int32_t t);
    // The number of the timer event that last raised `channel` (a timer's
    // events counted from the machine's start; 0 for other channels).
    uint64_t raisedEvent(int32_t channel) const { return raisedEvents[channel]; }
    // Timer t's control mode and data register.
    void timerSetting(int32_t t, uint8_t* mode, uint8_t* data) const {
        *mode = timers[t].control;
        *data = timers[t].data;
    }

    uint16_t enabled = 0, pending = 0, inService = 0, masked = 0;
    uint8_t vector = 0, gpip = 0xFF, edge = 0, direction = 0;
    uint8_t usart[4] = {};

  private:
    struct Timer {
        uint8_t control = 0;     // the mode: 0 stopped, 1-7 delay
        uint8_t data = 0;        // the reload value (0: 256)
        uint32_t counter = 256;  // while stopped
        int64_t next = 0;        // MFP tick of the next event, while running
        int64_t prescale = 0;
        uint64_t events = 0;  // counted from the machine's start
    };
    void setControl(int32_t t, uint8_t mode, int64_t tick);
    void raise(int32_t channel);
    uint8_t counterAt(int32_t t, int64_t tick) const;

    Timer timers[4];
    int64_t tickNow = 0;
    uint64_t raisedEvents[16] = {};
};

// The MFP tick of cycle c, and the first cycle at or after tick t.
inline int64_t mfpTickOf(int64_t cycle) {
    return cycle / kStCpuHz * kMfpHz + (cycle % kStCpuHz) * kMfpHz / kStCpuHz;
}
inline int64_t cycleOfMfpTick(int64_t tick) {
    return tick / kMfpHz * kStCpuHz + ((tick % kMfpHz) * kStCpuHz + kMfpHz - 1) / kMfpHz;
}

#endif
