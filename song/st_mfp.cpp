// The MFP's registers and timers (see song/st_mfp.h).
#include "song/st_mfp.h"

#include <climits>

namespace {

// Models the timers by the tick of their next event instead of counting them down, so time can
// jump any distance at once. advance() moves those ticks past the present and raises channels, and
// reads and writes call it first so that they see current state. A raised channel waits in pending
// until requested() finds it unmasked and not held back, and acknowledge() then moves it on, into
// service if the vector register asks for that. A mode's index here gives its prescaler, 0 meaning
// stopped.
constexpr int64_t kPrescale[8] = {0, 4, 10, 16, 50, 64, 100, 200};

// A timer's delay mode from its control value, 0 when it counts nothing.
uint8_t delayMode(uint8_t control) { return control >= 1 && control <= 7 ? control : 0; }

}  // namespace

int32_t StMfp::timerChannel(int32_t t) {
    static constexpr int32_t kChannels[4] = {13, 8, 5, 4};
    return kChannels[t & 3];
}

void StMfp::raise(int32_t channel) {
    const uint16_t bit = static_cast<uint16_t>(1u << channel);
    // An event on a disabled channel is lost, and enabling the channel later does not bring it
    // back.
    if (enabled & bit) pending |= bit;
}

uint8_t StMfp::counterAt(int32_t t, int64_t tick) const {
    const Timer& m = timers[t];
    if (m.prescale == 0) return static_cast<uint8_t>(m.counter);
    // Rounds up, so a count lasts until its last tick is over: with prescaler 64, 65 ticks left
    // read as 2 and 64 as 1. This needs next to lie after tick, which advance() ensures.
    const int64_t left = (m.next - tick + m.prescale - 1) / m.prescale;
    return static_cast<uint8_t>(left);  // 256 reads as 0
}

void StMfp::setControl(int32_t t, uint8_t control, int64_t tick) {
    Timer& m = timers[t];
    const int64_t prescale = kPrescale[delayMode(control)];
    // Stopping freezes the count, so a later start goes on from there. A count read as 0 stands
    // for 256 and is stored as such.
    if (m.prescale != 0 && prescale == 0) {
        const uint8_t c = counterAt(t, tick);
        m.counter = c == 0 ? 256 : c;
    }
    // Writing the same mode again skips this and leaves the running period undisturbed.
    if (prescale != 0 && m.prescale != prescale) {
        // Counting starts (or goes on at another rate) from the count held.
        if (m.prescale != 0) {
            const uint8_t c = counterAt(t, tick);
            m.counter = c == 0 ? 256 : c;
        }
        // A held count of 100 at prescaler 10 puts the event 1,000 ticks ahead.
        m.next = tick + prescale * m.counter;
    }
    m.prescale = prescale;
    m.control = control;
}

void StMfp::advance(int64_t now) {
    const int64_t tick = mfpTickOf(now);
    for (int32_t t = 0; t < 4; ++t) {
        Timer& m = timers[t];
        if (m.prescale == 0 || m.next > tick) continue;
        const int64_t period = m.prescale * (m.data == 0 ? 256 : m.data);
        // Counts the missed events in one division. With next at 1,000, a period of 100 and tick
        // 1,250 it gives 250 / 100 + 1 = 3, and next becomes 1,300, always past the present.
        const int64_t events = (tick - m.next) / period + 1;
        m.next += events * period;
        m.events += static_cast<uint64_t>(events);
        // Numbered even when the channel is disabled, so event numbers keep step with time.
        raisedEvents[timerChannel(t)] = m.events;
        raise(timerChannel(t));
    }
    tickNow = tick;
}

int64_t StMfp::nextEvent() const {
    int64_t next = INT64_MAX;
    for (const Timer& m : timers)
        if (m.prescale != 0 && m.next < next) next = m.next;
    // INT64_MAX is passed through as it is, because converting it to cycles would overflow.
    return next == INT64_MAX ? next : cycleOfMfpTick(next);
}

int32_t StMfp::requested() const {
    const uint16_t asking = pending & masked;
    if (asking == 0) return -1;
    int32_t channel = 15;
    while (!(asking & (1u << channel))) --channel;
    // Service of this channel or one above it holds the request back.
    if (inService >> channel) return -1;
    return channel;
}

uint32_t StMfp::acknowledge(int32_t channel) {
    const uint16_t bit = static_cast<uint16_t>(1u << channel);
    pending &= static_cast<uint16_t>(~bit);
    // Bit 3 of the vector register selects software end of interrupt: the channel stays in service
    // until the handler clears its bit. With vector 0x48, channel 5 gives 0x45.
    if (vector & 8) inService |= bit;
    return (vector & 0xF0u) + static_cast<uint32_t>(channel);
}

uint8_t StMfp::read(uint32_t offset, int64_t now) {
    advance(now);
    switch (offset) {
        case 0x01:
            return gpip;
        case 0x03:
            return edge;
        case 0x05:
            return direction;
        case 0x07:
            return static_cast<uint8_t>(enabled >> 8);
        case 0x09:
            return static_cast<uint8_t>(enabled);
        case 0x0B:
            return static_cast<uint8_t>(pending >> 8);
        case 0x0D:
            return static_cast<uint8_t>(pending);
        case 0x0F:
            return static_cast<uint8_t>(inService >> 8);
        case 0x11:
            return static_cast<uint8_t>(inService);
        case 0x13:
            return static_cast<uint8_t>(masked >> 8);
        case 0x15:
            return static_cast<uint8_t>(masked);
        case 0x17:
            return vector;
        case 0x19:
            return timers[0].control;
        case 0x1B:
            return timers[1].control;
        case 0x1D:
            return static_cast<uint8_t>((timers[2].control << 4) | timers[3].control);
        case 0x1F:
        case 0x21:
        case 0x23:
        case 0x25:
            // Offsets go up by 2 per timer, so 0x23 is timer 2, C.
            return counterAt(static_cast<int32_t>((offset - 0x1F) / 2), tickNow);
        case 0x27:
        case 0x29:
        case 0x2B:
        case 0x2D:
            return usart[(offset - 0x27) / 2];
        default:
            return 0xFF;
    }
}

void StMfp::write(uint32_t offset, uint8_t value, int64_t now) {
    advance(now);
    const auto high = [](uint16_t& pair, uint8_t v) {
        pair = static_cast<uint16_t>((pair & 0x00FF) | (v << 8));
    };
    const auto low = [](uint16_t& pair, uint8_t v) {
        pair = static_cast<uint16_t>((pair & 0xFF00) | v);
    };
    switch (offset) {
        case 0x01:
            gpip = value;
            break;
        case 0x03:
            edge = value;
            break;
        case 0x05:
            direction = value;
            break;
        case 0x07:
            high(enabled, value);
            pending &= enabled;  // a channel disabled is no longer pending
            break;
        case 0x09:
            low(enabled, value);
            pending &= enabled;
            break;
        case 0x0B:  // writing 0 ends a pending, 1 leaves it
            pending &= static_cast<uint16_t>((value << 8) | 0xFF);
            break;
        case 0x0D:
            pending &= static_cast<uint16_t>(0xFF00 | value);
            break;
        case 0x0F:
            // Clears where value has a 0 and leaves the B half alone: 0xDF ends the service of
            // channel 13.
            inService &= static_cast<uint16_t>((value << 8) | 0xFF);
            break;
        case 0x11:
            inService &= static_cast<uint16_t>(0xFF00 | value);
            break;
        case 0x13:
            high(masked, value);
            break;
        case 0x15:
            low(masked, value);
            break;
        case 0x17:
            vector = value;
            // Without software end of interrupt nothing would clear these bits later, and they
            // would block lower channels.
            if (!(value & 8)) inService = 0;
            break;
        case 0x19:
            // Values of 8 and above are stored and read back, but delayMode() turns them into a
            // stopped count.
            setControl(0, value & 0x0F, tickNow);
            break;
        case 0x1B:
            setControl(1, value & 0x0F, tickNow);
            break;
        case 0x1D:
            setControl(2, (value >> 4) & 7, tickNow);
            setControl(3, value & 7, tickNow);
            break;
        case 0x1F:
        case 0x21:
        case 0x23:
        case 0x25: {
            Timer& m = timers[(offset - 0x1F) / 2];
            // A running timer finishes its present count first; advance() uses the new value for
            // the periods after it.
            m.data = value;
            // A stopped timer loads its counter too.
            if (m.prescale == 0) m.counter = value == 0 ? 256 : value;
            break;
        }
        case 0x27:
        case 0x29:
        case 0x2B:
        case 0x2D:
            usart[(offset - 0x27) / 2] = value;
            break;
        default:
            break;
    }
}

void StMfp::setAsTosLeavesIt(int64_t now) {
    write(0x17, 0x48, now);
    // The data goes in before the control, while the timer is stopped, so the first period also
    // counts 192 and not the initial 256.
    write(0x23, 192, now);  // timer C: 2,457,600 / 64 / 192 = 200 Hz
    // Mode 5, prescaler 64, for timer C, with timer D stopped.
    write(0x1D, 0x50, now);
    enabled |= 1u << 5;
    masked |= 1u << 5;
}
