// Decoding of terminal key input into PC key codes.
#include "platform/key_decoder.hpp"

#include <algorithm>
#include <vector>

#include "platform/cp437.hpp"
#include "platform/utf8.hpp"

namespace platform {

namespace {

constexpr char Escape = '\x1b';

PcKey Character(std::uint8_t c) { return PcKey{c, 0}; }
PcKey Extended(std::uint8_t scanCode) { return PcKey{0, scanCode}; }

// The key a control byte or an ASCII character stands for.
PcKey AsciiKey(std::uint8_t byte) {
    if (byte == 0) return Extended(scan::CtrlAt);
    if (byte == 127 || byte == 8) return Character(8);
    return Character(byte);
}

// A key given as a code point (CSI u and modifyOtherKeys forms); none for code points
// that CP437 cannot show.
std::optional<PcKey> CodePointKey(long codePoint) {
    if (codePoint < 0 || codePoint > 0x10FFFF) return std::nullopt;
    if (codePoint < 128) return AsciiKey(static_cast<std::uint8_t>(codePoint));
    const int byte = UnicodeToCp437(static_cast<char32_t>(codePoint));
    if (byte < 0) return std::nullopt;
    return Character(static_cast<std::uint8_t>(byte));
}

// The keys of "CSI n ~" (and rxvt's ^ @ $ finals, which only add modifiers).
std::optional<PcKey> TildeKey(long number) {
    switch (number) {
        case 1:
        case 7:
            return Extended(scan::Home);
        case 2:
            return Extended(scan::Ins);
        case 3:
            return Extended(scan::Del);
        case 4:
        case 8:
            return Extended(scan::End);
        case 5:
            return Extended(scan::PgUp);
        case 6:
            return Extended(scan::PgDn);
        case 23:
            return Extended(scan::F11);
        case 24:
            return Extended(scan::F12);
        default:
            break;
    }
    if (number >= 11 && number <= 15) return Extended(static_cast<std::uint8_t>(scan::F1 + number - 11));
    if (number >= 17 && number <= 21) return Extended(static_cast<std::uint8_t>(scan::F1 + 5 + number - 17));
    return std::nullopt;
}

// Final bytes shared by the CSI and SS3 forms: cursor keys, Home, End, F1 to F4.
std::optional<PcKey> CursorFinalKey(char final) {
    switch (final) {
        case 'A':
        case 'a':
            return Extended(scan::Up);
        case 'B':
        case 'b':
            return Extended(scan::Down);
        case 'C':
        case 'c':
            return Extended(scan::Right);
        case 'D':
        case 'd':
            return Extended(scan::Left);
        case 'H':
            return Extended(scan::Home);
        case 'F':
            return Extended(scan::End);
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return Extended(static_cast<std::uint8_t>(scan::F1 + (final - 'P')));
        default:
            return std::nullopt;
    }
}

// The numbers of a parameter string such as "1;5" (an empty field counts as 0).
std::vector<long> Parameters(std::string_view text) {
    std::vector<long> numbers;
    long current = 0;
    bool any = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            current = std::min<long>(current * 10 + (c - '0'), 1'000'000);
            any = true;
        } else if (c == ';' || c == ':') {
            numbers.push_back(current);
            current = 0;
            any = true;
        }
    }
    if (any) numbers.push_back(current);
    return numbers;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::int64_t nowMs) {
    if (bytes.empty()) return;
    buffer_.append(bytes);
    lastByteMs_ = nowMs;
}

std::optional<PcKey> KeyDecoder::Next(std::int64_t nowMs) {
    const bool timedOut = nowMs - lastByteMs_ >= EscapeWaitMs;
    while (!buffer_.empty()) {
        const Parsed parsed = ParseOne(timedOut);
        if (parsed.Kind == Outcome::Incomplete) return std::nullopt;
        buffer_.erase(0, parsed.Used);
        if (parsed.Kind == Outcome::Key) return parsed.Key;
        if (parsed.Kind == Outcome::Report) report_ = parsed.Report;
        if (parsed.Kind == Outcome::ModeAnswer) modeReport_ = parsed.Mode;
    }
    return std::nullopt;
}

std::optional<CursorReport> KeyDecoder::TakeCursorReport() {
    std::optional<CursorReport> report = report_;
    report_.reset();
    return report;
}

std::optional<ModeReport> KeyDecoder::TakeModeReport() {
    std::optional<ModeReport> report = modeReport_;
    modeReport_.reset();
    return report;
}

std::optional<int> KeyDecoder::MsUntilTimeout(std::int64_t nowMs) const {
    if (buffer_.empty() || ParseOne(false).Kind != Outcome::Incomplete) return std::nullopt;
    return static_cast<int>(std::max<std::int64_t>(0, lastByteMs_ + EscapeWaitMs - nowMs));
}

void KeyDecoder::Clear() {
    buffer_.clear();
    report_.reset();
    modeReport_.reset();
}

KeyDecoder::Parsed KeyDecoder::ParseOne(bool timedOut) const {
    if (buffer_[0] == Escape) return ParseEscape(timedOut);
    return ParseCharacter(timedOut);
}

KeyDecoder::Parsed KeyDecoder::ParseEscape(bool timedOut) const {
    const Parsed loneEscape{Outcome::Key, 1, Character(27), {}};
    if (buffer_.size() == 1) return timedOut ? loneEscape : Parsed{Outcome::Incomplete};
    Parsed parsed;
    if (buffer_[1] == '[') {
        parsed = ParseCsi();
    } else if (buffer_[1] == 'O') {
        parsed = ParseSs3();
    } else if (buffer_[1] == Escape) {
        // Two Escs in a row are two Esc keys.
        return loneEscape;
    } else {
        // Esc glued to a character is how terminals send Alt with it. Alt is a modifier and
        // so ignored: the Esc goes and the character is read on its own.
        return Parsed{Outcome::Dropped, 1};
    }
    if (parsed.Kind == Outcome::Incomplete && timedOut) return loneEscape;
    return parsed;
}

KeyDecoder::Parsed KeyDecoder::ParseCsi() const {
    const std::string_view text = buffer_;
    if (text.size() < 3) return Parsed{Outcome::Incomplete};
    // Linux console: F1 to F5 as ESC [ [ A to ESC [ [ E.
    if (text[2] == '[') {
        if (text.size() < 4) return Parsed{Outcome::Incomplete};
        const char letter = text[3];
        if (letter >= 'A' && letter <= 'E')
            return Parsed{
                Outcome::Key, 4, Extended(static_cast<std::uint8_t>(scan::F1 + (letter - 'A'))), {}};
        return Parsed{Outcome::Dropped, 4};
    }
    std::size_t position = 2;
    while (position < text.size()) {
        const auto byte = static_cast<unsigned char>(text[position]);
        // rxvt ends shifted keys with '$', which other terminals use only inside replies.
        if ((byte >= 0x40 && byte <= 0x7E) || byte == '$') break;
        if (byte < 0x20 || byte > 0x3F) {
            // Not a sequence after all: drop what came so far and read on from here.
            return Parsed{Outcome::Dropped, position};
        }
        ++position;
    }
    if (position == text.size()) return Parsed{Outcome::Incomplete};
    const char final = text[position];
    const std::size_t used = position + 1;
    const std::string_view parameterText = text.substr(2, position - 2);
    const bool privateForm = !parameterText.empty() && (parameterText[0] < '0' || parameterText[0] > ';');
    const std::vector<long> numbers = Parameters(parameterText);
    const Parsed dropped{Outcome::Dropped, used};

    if (final == 'R' && expectReport_ && numbers.size() == 2) {
        return Parsed{Outcome::Report,
                      used,
                      {},
                      CursorReport{static_cast<int>(numbers[0]), static_cast<int>(numbers[1])}};
    }
    if (final == '$' && privateForm) {
        // A mode answer, CSI ? mode ; state $ y: the "y" belongs to it, not to the keys.
        if (used == text.size()) return Parsed{Outcome::Incomplete};
        if (text[used] != 'y') return dropped;
        if (parameterText[0] != '?' || numbers.size() != 2) return Parsed{Outcome::Dropped, used + 1};
        Parsed answer{Outcome::ModeAnswer, used + 1};
        answer.Mode = ModeReport{static_cast<int>(numbers[0]), static_cast<int>(numbers[1])};
        return answer;
    }
    if (privateForm) return dropped;  // mouse reports and other replies
    std::optional<PcKey> key;
    switch (final) {
        case '~':
        case '^':
        case '@':
        case '$':
            if (numbers.size() >= 3 && numbers[0] == 27) {
                key = CodePointKey(numbers[2]);  // modifyOtherKeys: ESC [ 27 ; mods ; code ~
            } else if (!numbers.empty()) {
                key = TildeKey(numbers[0]);
            }
            break;
        case 'u':
            if (!numbers.empty()) key = CodePointKey(numbers[0]);
            break;
        case 'Z':
            key = Character(9);  // Shift-Tab, the shift ignored
            break;
        default:
            key = CursorFinalKey(final);
            break;
    }
    if (!key) return dropped;
    return Parsed{Outcome::Key, used, *key, {}};
}

KeyDecoder::Parsed KeyDecoder::ParseSs3() const {
    const std::string_view text = buffer_;
    std::size_t position = 2;
    // Some terminals put modifiers between ESC O and the final byte.
    while (position < text.size() && text[position] >= '0' && text[position] <= ';') ++position;
    if (position == text.size()) return Parsed{Outcome::Incomplete};
    const char final = text[position];
    const std::size_t used = position + 1;
    if (std::optional<PcKey> key = CursorFinalKey(final)) return Parsed{Outcome::Key, used, *key, {}};
    // The keypad in application mode.
    constexpr std::string_view keypadFinals = "jklmnopqrstuvwxyX";
    constexpr std::string_view keypadChars = "*+,-./0123456789=";
    if (final == 'M') return Parsed{Outcome::Key, used, Character(13), {}};
    if (const std::size_t index = keypadFinals.find(final); index != std::string_view::npos)
        return Parsed{Outcome::Key, used, Character(static_cast<std::uint8_t>(keypadChars[index])), {}};
    return Parsed{Outcome::Dropped, used};
}

KeyDecoder::Parsed KeyDecoder::ParseCharacter(bool timedOut) const {
    const auto lead = static_cast<unsigned char>(buffer_[0]);
    if (lead < 128) return Parsed{Outcome::Key, 1, AsciiKey(lead), {}};
    std::optional<PcKey> key;
    std::size_t used = 1;
    if (!utf8_) {
        key = CodePointKey(lead);  // Latin-1
    } else {
        const auto length = static_cast<std::size_t>(Utf8SequenceLength(lead));
        if (length == 0) return Parsed{Outcome::Dropped, 1};
        if (buffer_.size() < length) {
            // A character split between reads waits for its other bytes.
            const bool continuationSoFar = std::all_of(buffer_.begin() + 1, buffer_.end(), [](char c) {
                return IsContinuation(static_cast<unsigned char>(c));
            });
            if (continuationSoFar && !timedOut) return Parsed{Outcome::Incomplete};
            return Parsed{Outcome::Dropped, 1};
        }
        std::size_t position = 0;
        const std::optional<char32_t> codePoint = DecodeUtf8(buffer_, position);
        if (!codePoint) return Parsed{Outcome::Dropped, 1};
        used = position;
        key = CodePointKey(static_cast<long>(*codePoint));
    }
    if (!key) return Parsed{Outcome::Dropped, used};
    return Parsed{Outcome::Key, used, *key, {}};
}

}  // namespace platform
