// Host modification times in the packed date and time of DOS directory entries.
#include <ctime>

#include "platform/dos/dos_state.hpp"

namespace platform::dos {
namespace {

std::uint32_t Pack(std::int64_t unixSeconds) {
    constexpr std::uint32_t earliest = (((0u << 9) | (1u << 5) | 1u) << 16);  // 1980-01-01 00:00:00
    constexpr std::uint32_t latest =
        (((127u << 9) | (12u << 5) | 31u) << 16) | (23u << 11) | (59u << 5) | 29u;  // 2107-12-31 23:59:58
    std::time_t seconds = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) return unixSeconds < 0 ? earliest : latest;
    int year = local.tm_year + 1900;
    if (year < 1980) return earliest;
    if (year > 2107) return latest;
    auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    int twoSeconds = local.tm_sec / 2 > 29 ? 29 : local.tm_sec / 2;  // a leap second stays in the field
    auto time = static_cast<std::uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | twoSeconds);
    return (date << 16) | time;
}

// The zone as the C library last set it up (tzset): a time packed under another zone is
// not reused.
struct Zone {
    long Offset = 0;
    int Daylight = 0;
    const char* Standard = nullptr;
    const char* Summer = nullptr;
    bool operator==(const Zone&) const = default;
};

Zone CurrentZone() { return {::timezone, ::daylight, ::tzname[0], ::tzname[1]}; }

// The last time packed on this thread. Files of one folder often share their time (a copy,
// an unpacked archive, a checkout), and the conversion to local time takes the C library's
// zone lock, so the walk converts each run of equal times once.
struct LastPacked {
    bool Known = false;
    std::int64_t Seconds = 0;
    Zone In;
    std::uint32_t Packed = 0;
};
thread_local LastPacked lastPacked;  // owner: dos_time (a cache, one a thread)

}  // namespace

std::uint32_t PackDosTime(std::int64_t unixSeconds) {
    LastPacked& last = lastPacked;
    if (last.Known && last.Seconds == unixSeconds && last.In == CurrentZone()) return last.Packed;
    last.Packed = Pack(unixSeconds);
    last.Seconds = unixSeconds;
    last.In = CurrentZone();  // as the conversion set it up (on its first use, from TZ)
    last.Known = true;
    return last.Packed;
}

}  // namespace platform::dos
