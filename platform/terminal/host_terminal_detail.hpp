// Small helpers the real terminal's files share: its clock, and what counts as a blank
// cell of the emulated screen.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform::host_terminal_detail {

// Milliseconds of a clock that never goes back (pacing, timeouts, escape waits).
inline std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

inline bool IsBlankCell(std::uint8_t c) { return c == ' ' || c == 0 || c == 255; }

}  // namespace platform::host_terminal_detail
