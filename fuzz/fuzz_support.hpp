// What the fuzz targets share: reading typed values off the fuzzer's bytes, and the
// report of an oracle mismatch (which aborts, so that the fuzzer keeps the input).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace fuzz {

// The fuzzer's bytes, taken from the front; past the end every value reads as 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

    [[nodiscard]] bool Empty() const { return bytes_.empty(); }
    [[nodiscard]] std::size_t Left() const { return bytes_.size(); }

    std::uint8_t Byte() {
        if (bytes_.empty()) return 0;
        const std::uint8_t byte = bytes_.front();
        bytes_ = bytes_.subspan(1);
        return byte;
    }
    // A value in [0, bound) (bound > 0).
    std::size_t Below(std::size_t bound) {
        std::size_t value = Byte();
        if (bound > 256) value = value << 8 | Byte();
        return value % bound;
    }
    // Up to maxLength bytes, the length from the next byte.
    std::string Text(std::size_t maxLength) {
        const std::size_t length = std::min(Below(maxLength + 1), bytes_.size());
        std::string text(reinterpret_cast<const char*>(bytes_.data()), length);
        bytes_ = bytes_.subspan(length);
        return text;
    }
    std::string Rest() {
        std::string text(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
        bytes_ = {};
        return text;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// Bytes shown in hex, for failure reports.
inline std::string Hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// An oracle mismatch: what differed, then an abort.
[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "\noracle mismatch: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzz

// Fails with the message (built only then) when the condition does not hold.
#define FUZZ_CHECK(condition, message)           \
    do {                                         \
        if (!(condition)) ::fuzz::Fail(message); \
    } while (0)
