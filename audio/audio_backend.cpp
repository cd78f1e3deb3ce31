#include "audio/audio_backend.h"

#include <new>

namespace {

// Everything written counts as played at once.
class NullOutput : public SystemOutput {
  public:
    bool submit(const uint8_t*, uint32_t) override { return true; }
    void finishOldest() override {}
    void stop() override {}
};

SystemOutput* openNull(const AudioConfig&, std::string& error) {
    SystemOutput* output = new (std::nothrow) NullOutput;
    if (output == nullptr) error = "out of memory";
    return output;
}

}  // namespace

const AudioBackend kNullBackend = {"null", openNull};
