// Fuzz target: the "-lh5-" decoder alone. The first three bytes give the
// unpacked size (up to 262 KB), the rest is the packed stream.
#include <cstdint>
#include <memory>
#include <vector>

#include "lh5/lh5_unpacker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > INT32_MAX) return 0;
    const uint32_t unpackedSize = (uint32_t{data[0]} | uint32_t{data[1]} << 8) * 4 + data[2];
    std::vector<uint8_t> output(unpackedSize);
    auto unpacker = std::make_unique<Lh5Unpacker>();
    unpacker->unpack(data + 3, static_cast<int32_t>(size - 3), output.data(), unpackedSize);
    return 0;
}
