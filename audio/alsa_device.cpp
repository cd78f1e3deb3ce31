// ALSA as the system device of the wave output layer. The ALSA library is
// loaded at run time, so that programs start and run on machines without it;
// opening a device then simply fails.

#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include "audio/sound_output.h"

namespace {

// The few ALSA calls used, by their documented C signatures.
using snd_pcm_t = struct AlsaPcm;
using PcmOpen = int (*)(snd_pcm_t** pcm, const char* name, int stream, int mode);
using PcmSetParams = int (*)(snd_pcm_t* pcm, int format, int access, unsigned int channels,
                             unsigned int rate, int softResample, unsigned int latencyUs);
using PcmWritei = long (*)(snd_pcm_t* pcm, const void* buffer, unsigned long frames);
using PcmRecover = int (*)(snd_pcm_t* pcm, int err, int silent);
using PcmDrain = int (*)(snd_pcm_t* pcm);
using PcmClose = int (*)(snd_pcm_t* pcm);

constexpr int kStreamPlayback = 0;
constexpr int kFormatS16Le = 2;
constexpr int kAccessRwInterleaved = 3;
constexpr unsigned int kLatencyUs = 100000;

struct Alsa {
    bool loaded = false;
    PcmOpen open = nullptr;
    PcmSetParams setParams = nullptr;
    PcmWritei writei = nullptr;
    PcmRecover recover = nullptr;
    PcmDrain drain = nullptr;
    PcmClose close = nullptr;
};

// The library, loaded once; all calls null when it is not there.
const Alsa& alsa() {
    static Alsa functions;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) return;
        functions.open = reinterpret_cast<PcmOpen>(dlsym(lib, "snd_pcm_open"));
        functions.setParams = reinterpret_cast<PcmSetParams>(dlsym(lib, "snd_pcm_set_params"));
        functions.writei = reinterpret_cast<PcmWritei>(dlsym(lib, "snd_pcm_writei"));
        functions.recover = reinterpret_cast<PcmRecover>(dlsym(lib, "snd_pcm_recover"));
        functions.drain = reinterpret_cast<PcmDrain>(dlsym(lib, "snd_pcm_drain"));
        functions.close = reinterpret_cast<PcmClose>(dlsym(lib, "snd_pcm_close"));
        functions.loaded = functions.open && functions.setParams && functions.writei &&
                           functions.recover && functions.drain && functions.close;
    });
    return functions;
}

// ALSA keeps its own ring of sound ahead of the card: a buffer is written into
// it when its turn comes, and counts as played once ALSA has taken it.
class AlsaOutput : public wave::SystemOutput {
  public:
    AlsaOutput(snd_pcm_t* pcm, uint32_t frameBytes) : pcm_(pcm), frameBytes_(frameBytes) {}
    ~AlsaOutput() override {
        if (!stopped_) alsa().drain(pcm_);
        alsa().close(pcm_);
    }

    bool submit(const uint8_t* data, uint32_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == kSlots) return false;
        // A buffer after a stop, once the dropped ones are gone, plays again.
        if (count_ == 0) stopped_ = false;
        queued_[(first_ + count_) % kSlots] = {data, size};
        ++count_;
        return true;
    }

    // Writes the oldest buffer in pieces, so that a stop takes effect within
    // one piece.
    void finishOldest() override {
        Pending oldest;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (count_ == 0) return;
            oldest = queued_[first_];
        }
        const uint32_t pieceFrames = 1024;
        const uint8_t* data = oldest.data;
        uint32_t frames = oldest.size / frameBytes_;
        while (frames > 0 && !stopped_) {
            const uint32_t n = frames < pieceFrames ? frames : pieceFrames;
            long written = alsa().writei(pcm_, data, n);
            if (written < 0) written = alsa().recover(pcm_, static_cast<int>(written), 1);
            if (written < 0) break;
            data += static_cast<uint32_t>(written) * frameBytes_;
            frames -= static_cast<uint32_t>(written);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        first_ = (first_ + 1) % kSlots;
        --count_;
    }

    void stop() override { stopped_ = true; }

  private:
    struct Pending {
        const uint8_t* data;
        uint32_t size;
    };
    static constexpr int kSlots = 8;

    snd_pcm_t* const pcm_;
    const uint32_t frameBytes_;
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    Pending queued_[kSlots] = {};
    int first_ = 0;
    int count_ = 0;
};

wave::SystemOutput* openAlsa(const std::string& name, const wave::WaveFormat& format) {
    const Alsa& a = alsa();
    if (!a.loaded || format.bitsPerSample != 16 || format.formatTag != wave::kFormatPcm) {
        return nullptr;
    }
    snd_pcm_t* pcm = nullptr;
    if (a.open(&pcm, name.c_str(), kStreamPlayback, 0) < 0) return nullptr;
    if (a.setParams(pcm, kFormatS16Le, kAccessRwInterleaved, format.channels, format.samplesPerSec,
                    1, kLatencyUs) < 0) {
        a.close(pcm);
        return nullptr;
    }
    return new AlsaOutput(pcm, format.blockAlign);
}

}  // namespace

bool soundOutputAvailable() { return alsa().loaded; }

void enableSoundOutput() { wave::setSystemOutputOpener(openAlsa); }
