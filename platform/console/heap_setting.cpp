// The VELK_HEAP setting: the size of the program's heap in bytes, "512M" or "1G" for short.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/console/heap.hpp"

namespace platform {
namespace {

std::string Quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted.append(text);
    quoted += '"';
    return quoted;
}

// Only whole multiples of 1 GiB get the short form, so 64 GiB reads "64G" while 384000 stays in
// plain digits.
std::string SizeText(std::size_t bytes) {
    constexpr std::size_t Gib = std::size_t{1} << 30;
    if (bytes % Gib == 0) return std::to_string(bytes / Gib) + "G";
    return std::to_string(bytes);
}

void Report(std::string* problem, std::string text) {
    if (problem != nullptr) *problem = std::move(text);
}

}  // namespace

std::optional<std::size_t> ParseHeapSetting(std::string_view setting, std::string* problem) {
    const std::string prefix = "VELK_HEAP: " + Quoted(setting);
    // Zero doubles as "no suffix": only a recognised letter sets a shift, and only then is the
    // last character cut off.
    std::size_t shift = 0;
    std::string_view digits = setting;
    if (!digits.empty()) {
        switch (digits.back()) {
            case 'K':
            case 'k':
                shift = 10;
                break;
            case 'M':
            case 'm':
                shift = 20;
                break;
            case 'G':
            case 'g':
                shift = 30;
                break;
            default:
                break;
        }
        if (shift != 0) digits.remove_suffix(1);
    }
    // A lone "K" leaves no digits and is refused here, as are signs, blanks and a second letter.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        Report(problem, prefix + " is not a number of bytes (digits, then K, M or G if you like)");
        return std::nullopt;
    }
    // Anything above the limit is refused, so the count stops growing once it passes it.
    std::uint64_t value = 0;
    for (char digit : digits) {
        value = value * 10 + static_cast<std::uint64_t>(digit - '0');
        // Stopping here also keeps the next multiplication by ten from overflowing, however many
        // digits follow.
        if (value > MaxHeapSize) break;
    }
    const std::string range =
        " (from " + std::to_string(HeapArenaSize) + " bytes to " + SizeText(MaxHeapSize) + ")";
    // Comparing with the limit shifted down keeps the later left shift from overflowing. With a 64
    // GiB limit, "64G" compares 64 with 64 and passes; "65G" is refused.
    if (value > (MaxHeapSize >> shift)) {
        Report(problem, prefix + " is more than the heap may be" + range);
        return std::nullopt;
    }
    value <<= shift;
    // The lower bound is inclusive: "375K" gives exactly 384000 and passes, "374K" gives 382976
    // and does not.
    if (value < HeapArenaSize) {
        Report(problem, prefix + " is less than the heap needs" + range);
        return std::nullopt;
    }
    return static_cast<std::size_t>(value);
}

// A successful change empties the heap, so this must run before any block is handed out that is
// still needed.
std::string ApplyHeapSetting() {
    const char* setting = std::getenv("VELK_HEAP");
    if (setting == nullptr || *setting == '\0') return {};
    std::string problem;
    const std::optional<std::size_t> size = ParseHeapSetting(setting, &problem);
    if (!size) return problem;
    // The parser has already checked the range, so false here means the address space could not be
    // reserved; the old heap stays in force.
    if (!SetHeapSize(*size)) return "VELK_HEAP: " + Quoted(setting) + " cannot be reserved on this system";
    return {};
}

}  // namespace platform
