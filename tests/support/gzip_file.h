// The whole of a gzip-compressed file, for the tests' committed data, and a
// little-endian cursor over its bytes.
#ifndef TARVONEL_TESTS_SUPPORT_GZIP_FILE_H
#define TARVONEL_TESTS_SUPPORT_GZIP_FILE_H

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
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

// Reads little-endian values from bytes, refusing to go past their end:
// past it every value reads 0 and ok() turns false.
class ByteCursor {
  public:
    explicit ByteCursor(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
    bool ok() const { return good; }
    uint8_t u8() {
        if (at >= data.size()) {
            good = false;
            return 0;
        }
        return data[at++];
    }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
    // A text of `length` bytes.
    std::string text(size_t length) {
        std::string out;
        for (size_t k = 0; k < length; ++k) out += static_cast<char>(u8());
        return out;
    }

  private:
    std::vector<uint8_t> data;
    size_t at = 0;
    bool good = true;
};

// Every case of the gzip-compressed file at path whose first 8 bytes are
// `magic`, then a u32 count, each read by next(cursor); none when the file
// is missing or damaged.
template <typename Case, typename Next>
std::vector<Case> readCaseFile(const char* path, const char* magic, Next next) {
    ByteCursor in(readGzip(path));
    std::vector<Case> cases;
    if (in.text(8) != magic) return cases;
    const uint32_t count = in.u32();
    for (uint32_t k = 0; k < count; ++k) {
        Case c = next(in);
        if (!in.ok()) return {};
        cases.push_back(std::move(c));
    }
    return cases;
}

#endif
