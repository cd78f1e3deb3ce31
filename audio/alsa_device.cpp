// ALSA as the system device of the wave output layer. The ALSA library is
// loaded at run time, so that programs start and run on machines without it;
// opening a device then simply fails.

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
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

std::mutex errorMutex;
std::string lastError;

void setLastError(const std::string& text) {
    std::lock_guard<std::mutex> lock(errorMutex);
    lastError = text;
}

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
    if (!a.loaded) {
        setLastError("no sound library: install libasound2");
        return nullptr;
    }
    if (format.bitsPerSample != 16 || format.formatTag != wave::kFormatPcm) {
        setLastError("the sample format is not 16-bit PCM");
        return nullptr;
    }
    snd_pcm_t* pcm = nullptr;
    if (const int error = a.open(&pcm, name.c_str(), kStreamPlayback, 0); error < 0) {
        setLastError(a.strerror(error));
        return nullptr;
    }
    if (const int error = a.setParams(pcm, kFormatS16Le, kAccessRwInterleaved, format.channels,
                                      format.samplesPerSec, 1, kLatencyUs);
        error < 0) {
        setLastError(std::string("it does not take the format: ") + a.strerror(error));
        a.close(pcm);
        return nullptr;
    }
    setLastError("");
    return new AlsaOutput(pcm, format.blockAlign);
}

}  // namespace

bool soundOutputAvailable() { return alsa().loaded; }

std::string soundOutputError() {
    std::lock_guard<std::mutex> lock(errorMutex);
    return lastError;
}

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

void enableSoundOutput() { wave::setSystemOutputOpener(openAlsa); }
