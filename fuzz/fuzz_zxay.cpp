// Fuzz target: an AY file (a Z80 program and its songs), as fuzzSongsOfAFile
// (fuzz/fuzz_input.h) takes it.
//
// Input: the file, whole.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzSongsOfAFile(data, size);
    return 0;
}
