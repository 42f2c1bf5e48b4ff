// Decoding of terminal key input into PC key codes.
#include "platform/terminal/key_decoder.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/text/cp437.hpp"
#include "platform/text/host_text.hpp"
#include "platform/text/utf8.hpp"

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

// A key given as a code point (typed, or in the CSI u and modifyOtherKeys forms). Beyond
// ASCII it carries the code point; one that CP437 cannot show is a key only the prompts
// take, and with cp437Only (Latin-1 input) none. None for code points no one types: C1
// controls, private use (the codes of keypad and modifier keys), unassigned ones.
std::optional<PcKey> CodePointKey(long codePoint, bool cp437Only = false) {
    if (codePoint < 0 || codePoint > 0x10FFFF) return std::nullopt;
    if (codePoint < 128) return AsciiKey(static_cast<std::uint8_t>(codePoint));
    const auto code = static_cast<char32_t>(codePoint);
    if (!IsTypeableCodePoint(code)) return std::nullopt;
    const int byte = UnicodeToCp437(code);
    if (byte >= 0) return PcKey{static_cast<std::uint8_t>(byte), 0, code};
    if (cp437Only) return std::nullopt;
    return PcKey{0, 0, code};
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

// The fields of a parameter string, each with its ':'-separated parts: "49:33;2" is
// {{49, 33}, {2}}. An empty part counts as 0.
std::vector<std::vector<long>> ParameterFields(std::string_view text) {
    std::vector<std::vector<long>> fields(1);
    long current = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            current = std::min<long>(current * 10 + (c - '0'), 10'000'000);
            continue;
        }
        fields.back().push_back(current);
        current = 0;
        if (c == ';') fields.emplace_back();
    }
    fields.back().push_back(current);
    return fields;
}

// The modifier bits of the modified-key forms, sent as 1 plus their sum.
constexpr long ShiftBit = 1;
constexpr long CtrlBit = 4;
constexpr long KeyReleased = 3;  // the event type of a key going up (CSI u)
constexpr long CtrlCCode = 'c';

// A key sent with its modifiers: the code point of the key, the shifted character when the
// terminal gives it, and the text it types when the terminal gives that (0: not given).
struct ModifiedKey {
    long Code = 0;
    long Shifted = 0;
    long Text = 0;
    long Modifiers = 0;
};

// What a modified key is as plain input: Ctrl with a letter (or @ [ \ ] ^ _ and the space)
// is its control code, as terminals send it without these forms; Ctrl-C is the break;
// Shift gives the shifted character; every other modifier is ignored. The character
// itself when Ctrl has no control code for it.
enum class ModifiedOutcome { Key, Break, Nothing };
std::pair<ModifiedOutcome, PcKey> PlainFormOf(const ModifiedKey& key) {
    long code = key.Code;
    if (code <= 0) return {ModifiedOutcome::Nothing, {}};
    if ((key.Modifiers & CtrlBit) != 0) {
        const long lower = code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code;
        if (lower == CtrlCCode) return {ModifiedOutcome::Break, {}};
        if (lower >= 'a' && lower <= 'z')
            return {ModifiedOutcome::Key, Character(static_cast<std::uint8_t>(lower - 'a' + 1))};
        if (code == ' ' || (code >= '@' && code <= '_'))
            return {ModifiedOutcome::Key, AsciiKey(static_cast<std::uint8_t>(code & 0x1F))};
    } else if (key.Text > 0) {
        code = key.Text;
    } else if ((key.Modifiers & ShiftBit) != 0) {
        if (key.Shifted > 0) {
            code = key.Shifted;
        } else if (code >= 'a' && code <= 'z') {
            code = code - 'a' + 'A';
        }
    }
    if (std::optional<PcKey> plain = CodePointKey(code)) return {ModifiedOutcome::Key, *plain};
    return {ModifiedOutcome::Nothing, {}};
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
        if (parsed.Kind == Outcome::Break) {
            // Ctrl-C sent as a key sequence acts as the Ctrl-C signal does; the keys after
            // it wait until the terminal has taken the break.
            breakSeen_ = true;
            return std::nullopt;
        }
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
    // An unfinished sequence when the wait is over was Alt with "[" or "O" (Alt+[, Alt+Shift+O),
    // perhaps followed by more typing: the Esc goes and the rest reads as characters.
    if (parsed.Kind == Outcome::Incomplete && timedOut) return Parsed{Outcome::Dropped, 1};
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
    if ((final == '~' && numbers.size() >= 3 && numbers[0] == 27) || final == 'u') {
        return ParseModifiedKey(final, parameterText, used);
    }
    std::optional<PcKey> key;
    switch (final) {
        case '~':
        case '^':
        case '@':
        case '$':
            if (!numbers.empty()) key = TildeKey(numbers[0]);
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

// modifyOtherKeys, ESC [ 27 ; mods ; code ~, and CSI u, ESC [ code[:shifted] ; mods[:event] ;
// text u.
KeyDecoder::Parsed KeyDecoder::ParseModifiedKey(char final, std::string_view parameterText,
                                                std::size_t used) {
    const std::vector<std::vector<long>> fields = ParameterFields(parameterText);
    const auto part = [&fields](std::size_t field, std::size_t index) {
        return field < fields.size() && index < fields[field].size() ? fields[field][index] : 0;
    };
    ModifiedKey key;
    long event = 0;
    if (final == '~') {
        key.Code = part(2, 0);
        key.Modifiers = part(1, 0) - 1;
    } else {
        key.Code = part(0, 0);
        key.Shifted = part(0, 1);
        key.Modifiers = part(1, 0) - 1;
        event = part(1, 1);
        key.Text = part(2, 0);
    }
    key.Modifiers = std::max<long>(key.Modifiers, 0);
    if (event == KeyReleased) return Parsed{Outcome::Dropped, used};
    const auto [outcome, plain] = PlainFormOf(key);
    if (outcome == ModifiedOutcome::Break) return Parsed{Outcome::Break, used};
    if (outcome == ModifiedOutcome::Nothing) return Parsed{Outcome::Dropped, used};
    return Parsed{Outcome::Key, used, plain, {}};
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
        key = CodePointKey(lead, true);  // Latin-1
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
