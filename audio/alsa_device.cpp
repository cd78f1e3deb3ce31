// ALSA as the system device of the wave output layer. The ALSA library is
// loaded at run time, so that programs start and run on machines without it;
// opening a device then simply fails.

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "audio/buffer_ring.h"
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
using ErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                              const char* format, ...);
using SetErrorHandler = int (*)(ErrorHandler handler);
using StrError = const char* (*)(int err);
using NameHint = int (*)(int card, const char* interface, void*** hints);
using NameGetHint = char* (*)(const void* hint, const char* id);
using NameFreeHint = int (*)(void** hints);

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
    StrError strerror = nullptr;
    // For listing the devices; null when the library lacks them.
    NameHint nameHint = nullptr;
    NameGetHint nameGetHint = nullptr;
    NameFreeHint nameFreeHint = nullptr;
};

// ALSA prints its own errors on standard error unless told otherwise; the
// player says in one line what failed instead.
extern "C" void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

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
        functions.strerror = reinterpret_cast<StrError>(dlsym(lib, "snd_strerror"));
        functions.nameHint = reinterpret_cast<NameHint>(dlsym(lib, "snd_device_name_hint"));
        functions.nameGetHint =
            reinterpret_cast<NameGetHint>(dlsym(lib, "snd_device_name_get_hint"));
        functions.nameFreeHint =
            reinterpret_cast<NameFreeHint>(dlsym(lib, "snd_device_name_free_hint"));
        const auto setHandler =
            reinterpret_cast<SetErrorHandler>(dlsym(lib, "snd_lib_error_set_handler"));
        if (setHandler != nullptr) setHandler(quietAlsa);
        functions.loaded = functions.open && functions.setParams && functions.writei &&
                           functions.recover && functions.drain && functions.close &&
                           functions.strerror;
    });
    return functions;
}

// ALSA keeps its own ring of sound ahead of the card: a buffer is written into
// it when its turn comes, and counts as played once ALSA has taken it.
class AlsaOutput : public SystemOutput {
  public:
    AlsaOutput(snd_pcm_t* pcm, uint32_t frameBytes) : pcm_(pcm), frameBytes_(frameBytes) {}
    ~AlsaOutput() override {
        if (!stopped_) alsa().drain(pcm_);
        alsa().close(pcm_);
    }

    bool submit(const uint8_t* data, uint32_t size) override {
        return queued_.push([&](Pending& slot, bool first) {
            // A buffer after a stop, once the dropped ones are gone, plays again.
            if (first) stopped_ = false;
            slot = {data, size};
            return true;
        });
    }

    // Writes the oldest buffer in pieces, so that a stop takes effect within
    // one piece.
    void finishOldest() override {
        Pending oldest{};
        if (!queued_.withOldest([&](const Pending& slot) {
                oldest = slot;
                return false;
            })) {
            return;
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
        queued_.withOldest([](const Pending&) { return true; });
    }

    void stop() override { stopped_ = true; }

  private:
    struct Pending {
        const uint8_t* data;
        uint32_t size;
    };

    snd_pcm_t* const pcm_;
    const uint32_t frameBytes_;
    std::atomic<bool> stopped_{false};
    BufferRing<Pending> queued_;
};

SystemOutput* openAlsa(const AudioConfig& config, std::string& error) {
    const Alsa& a = alsa();
    if (!a.loaded) {
        error = "no sound library: install libasound2";
        return nullptr;
    }
    snd_pcm_t* pcm = nullptr;
    if (const int failed = a.open(&pcm, config.device.c_str(), kStreamPlayback, 0); failed < 0) {
        error = a.strerror(failed);
        return nullptr;
    }
    if (const int failed = a.setParams(pcm, kFormatS16Le, kAccessRwInterleaved,
                                       static_cast<unsigned int>(config.channels),
                                       static_cast<unsigned int>(config.rate), 1, kLatencyUs);
        failed < 0) {
        error = std::string("it does not take the format: ") + a.strerror(failed);
        a.close(pcm);
        return nullptr;
    }
    SystemOutput* output =
        new (std::nothrow) AlsaOutput(pcm, 2 * static_cast<uint32_t>(config.channels));
    if (output == nullptr) {
        a.close(pcm);
        error = "out of memory";
    }
    return output;
}

const AudioBackend kAlsaBackend = {"alsa", openAlsa};

}  // namespace

const std::vector<const AudioBackend*>& systemBackends() {
    static const std::vector<const AudioBackend*> backends = {&kAlsaBackend, &kNullBackend,
                                                              &kUnpacedBackend};
    return backends;
}

const AudioBackend& systemSound() { return kAlsaBackend; }

bool soundOutputAvailable() { return alsa().loaded; }

bool listSoundDevices(std::vector<SoundDevice>& out) {
    const Alsa& a = alsa();
    if (!a.loaded || a.nameHint == nullptr || a.nameGetHint == nullptr || a.nameFreeHint == nullptr)
        return false;
    void** hints = nullptr;
    if (a.nameHint(-1, "pcm", &hints) < 0) return false;
    for (void** hint = hints; *hint != nullptr; ++hint) {
        char* name = a.nameGetHint(*hint, "NAME");
        char* description = a.nameGetHint(*hint, "DESC");
        char* direction = a.nameGetHint(*hint, "IOID");
        // Devices that only record are left out; no IOID means both ways.
        if (name != nullptr && (direction == nullptr || std::strcmp(direction, "Output") == 0)) {
            out.push_back({name, description != nullptr ? description : ""});
        }
        std::free(name);
        std::free(description);
        std::free(direction);
    }
    a.nameFreeHint(hints);
    return true;
}
