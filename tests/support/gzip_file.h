// The whole of a gzip-compressed file, for the tests' committed data.
#ifndef TARVONEL_TESTS_SUPPORT_GZIP_FILE_H
#define TARVONEL_TESTS_SUPPORT_GZIP_FILE_H

#include <zlib.h>

#include <cstdint>
#include <vector>

// The file's bytes unpacked; empty when it cannot be read.
inline std::vector<uint8_t> readGzip(const char* path) {
    std::vector<uint8_t> out;
    gzFile f = gzopen(path, "rb");
    if (f == nullptr) return out;
    static uint8_t buffer[1 << 16];
    int n;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
    gzclose(f);
    return out;
}

#endif
