// Turns the bytes a terminal sends for keys into PC key codes: the CSI and SS3 key
// sequences of xterm-like terminals, the Linux console, rxvt, tmux and screen, UTF-8
// (or Latin-1) characters converted to CP437, and the lone Esc told from the start of a
// sequence by a short wait. No input or output of its own: the caller feeds the bytes and
// says what time it is, so the decoder behaves the same in tests as on a terminal. Its one
// effect beyond its answers: Ctrl-C sent as a key sequence sets the break flag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/console/key_codes.hpp"
#include "platform/terminal/terminal.hpp"

namespace platform {

// How long after the last byte an unfinished sequence counts as complete keys.
inline constexpr int EscapeWaitMs = 25;

// An answer to a cursor position request: 1-based row and column.
struct CursorReport {
    int Row = 1;
    int Column = 1;
};

// An answer to a DEC private mode request (CSI ? mode $ p): 1 set, 2 reset, 0 unknown to
// the terminal, 3 and 4 set or reset for good.
struct ModeReport {
    int Mode = 0;
    int State = 0;
};

class KeyDecoder {
public:
    // utf8 false: bytes from 128 up are Latin-1 characters.
    explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

    // Bytes read from the terminal at time nowMs (any monotonic millisecond clock).
    void Feed(std::string_view bytes, std::int64_t nowMs);

    // The next key, when one is complete at nowMs. Sequences that go nowhere are dropped.
    // Ctrl-C sent as a sequence (modifyOtherKeys, CSI u) is no key: it is kept for TakeBreak.
    std::optional<PcKey> Next(std::int64_t nowMs);
    // True once after Next met Ctrl-C in a modified form.
    bool TakeBreak() { return std::exchange(breakSeen_, false); }

    // While set, an answer to a cursor position request is taken as such (and kept for
    // TakeCursorReport) instead of as a key: its form is also that of a modified F3.
    void ExpectCursorReport(bool expect) { expectReport_ = expect; }
    std::optional<CursorReport> TakeCursorReport();
    // The last answer to a mode request; such answers are never keys.
    std::optional<ModeReport> TakeModeReport();

    // Milliseconds until waiting bytes must be taken as they are (a lone Esc); empty when
    // no byte waits for more.
    [[nodiscard]] std::optional<int> MsUntilTimeout(std::int64_t nowMs) const;

    // Drops everything not yet decoded.
    void Clear();

    // True when bytes are waiting (complete or not).
    [[nodiscard]] bool HasInput() const { return !buffer_.empty(); }

private:
    enum class Outcome { Key, Report, ModeAnswer, Break, Dropped, Incomplete };
    struct Parsed {
        Outcome Kind = Outcome::Dropped;
        std::size_t Used = 1;
        PcKey Key{};
        CursorReport Report{};
        ModeReport Mode{};
    };
    // Parses the first key in the buffer. With timedOut, an unfinished sequence is taken
    // as it stands instead of waiting for more.
    [[nodiscard]] Parsed ParseOne(bool timedOut) const;
    [[nodiscard]] Parsed ParseEscape(bool timedOut) const;
    [[nodiscard]] Parsed ParseCsi() const;
    [[nodiscard]] static Parsed ParseModifiedKey(char final, std::string_view parameterText,
                                                 std::size_t used);
    [[nodiscard]] Parsed ParseSs3() const;
    [[nodiscard]] Parsed ParseCharacter(bool timedOut) const;

    bool utf8_;
    bool expectReport_ = false;
    bool breakSeen_ = false;
    std::string buffer_;
    std::int64_t lastByteMs_ = 0;
    std::optional<CursorReport> report_;
    std::optional<ModeReport> modeReport_;
};

}  // namespace platform
