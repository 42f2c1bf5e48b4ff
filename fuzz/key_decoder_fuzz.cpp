// Key decoder: the keys must not depend on how the terminal's bytes were split between
// reads, and nothing may stay waiting once the Esc wait has passed. Plain UTF-8 text (no
// control byte) must come out as its characters, each beyond ASCII with its code point,
// read here by utf8proc's own decoder.
#include <utf8proc.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "platform/terminal/key_decoder.hpp"
#include "platform/text/cp437.hpp"
#include "platform/text/host_text.hpp"

using platform::KeyDecoder;
using platform::PcKey;

namespace {

struct Decoded {
    std::vector<PcKey> Keys;
    std::vector<std::size_t> Breaks;  // how many keys came before each Ctrl-C sequence
    std::optional<platform::CursorReport> LastReport;
    std::optional<platform::ModeReport> LastMode;
};

std::string Show(const std::vector<PcKey>& keys) {
    std::string text;
    for (const PcKey& key : keys)
        text += "(" + std::to_string(key.Char) + "," + std::to_string(key.Scan) + "," +
                std::to_string(key.CodePoint) + ")";
    return text;
}

// Takes every key complete at nowMs, as the terminal's read loop does.
void Drain(KeyDecoder& decoder, std::int64_t nowMs, Decoded& out) {
    for (;;) {
        if (std::optional<PcKey> key = decoder.Next(nowMs)) {
            out.Keys.push_back(*key);
            continue;
        }
        // The keys after a Ctrl-C sequence wait until the terminal has taken the break.
        if (!decoder.TakeBreak()) break;
        out.Breaks.push_back(out.Keys.size());
    }
    if (auto report = decoder.TakeCursorReport()) out.LastReport = report;
    if (auto mode = decoder.TakeModeReport()) out.LastMode = mode;
}

// Feeds the chunks one after the other, all within the Esc wait, then lets it pass.
Decoded DecodeInChunks(const std::vector<std::string>& chunks, bool utf8, bool expectReport,
                       const std::string& all) {
    KeyDecoder decoder(utf8);
    decoder.ExpectCursorReport(expectReport);
    Decoded out;
    for (const std::string& chunk : chunks) {
        decoder.Feed(chunk, 0);
        Drain(decoder, 0, out);
        // Bytes left waiting must ask for a wake-up, or the caller would never take them.
        FUZZ_CHECK(!decoder.HasInput() || decoder.MsUntilTimeout(0).has_value(),
                   "bytes wait without a timeout, input " + fuzz::Hex(all));
    }
    Drain(decoder, platform::EscapeWaitMs, out);
    FUZZ_CHECK(!decoder.HasInput(), "bytes left after the Esc wait, input " + fuzz::Hex(all));
    FUZZ_CHECK(!decoder.MsUntilTimeout(platform::EscapeWaitMs).has_value(),
               "a timeout asked for with nothing waiting, input " + fuzz::Hex(all));
    return out;
}

bool SameKeys(const std::vector<PcKey>& a, const std::vector<PcKey>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].Char != b[i].Char || a[i].Scan != b[i].Scan || a[i].CodePoint != b[i].CodePoint)
            return false;
    return true;
}

bool SameReports(const Decoded& a, const Decoded& b) {
    const bool reports = a.LastReport.has_value() == b.LastReport.has_value() &&
                         (!a.LastReport || (a.LastReport->Row == b.LastReport->Row &&
                                            a.LastReport->Column == b.LastReport->Column));
    const bool modes =
        a.LastMode.has_value() == b.LastMode.has_value() &&
        (!a.LastMode || (a.LastMode->Mode == b.LastMode->Mode && a.LastMode->State == b.LastMode->State));
    return reports && modes;
}

// The characters plain text types: ASCII as its byte, and every code point beyond it that
// a key may give, as itself; a byte that is not UTF-8 types nothing.
std::vector<char32_t> TypedText(std::string_view bytes) {
    std::vector<char32_t> typed;
    const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size();) {
        utf8proc_int32_t code = 0;
        const utf8proc_ssize_t length =
            utf8proc_iterate(data + at, static_cast<utf8proc_ssize_t>(bytes.size() - at), &code);
        if (length <= 0) {
            ++at;
            continue;
        }
        at += static_cast<std::size_t>(length);
        if (code < 128 || platform::IsTypeableCodePoint(static_cast<char32_t>(code)))
            typed.push_back(static_cast<char32_t>(code));
    }
    return typed;
}

// What the keys type: the code point where they carry one, else their character.
std::vector<char32_t> TypedBy(const std::vector<PcKey>& keys) {
    std::vector<char32_t> typed;
    for (const PcKey& key : keys) {
        if (key.CodePoint != 0) {
            const int cp437 = platform::UnicodeToCp437(key.CodePoint);
            FUZZ_CHECK(key.CodePoint >= 128 && key.Scan == 0 && key.Char == (cp437 < 0 ? 0 : cp437),
                       "a key's code point and character disagree: " + Show({key}));
            typed.push_back(key.CodePoint);
        } else {
            typed.push_back(key.Char);
        }
    }
    return typed;
}

bool IsPlainText(std::string_view bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t flags = input.Byte();
    const bool utf8 = (flags & 1) == 0;
    const bool expectReport = (flags & 2) != 0;
    const std::uint8_t splitSeed = input.Byte();
    const std::string bytes = input.Rest();

    const Decoded whole = DecodeInChunks({bytes}, utf8, expectReport, bytes);
    if (utf8 && IsPlainText(bytes)) {
        FUZZ_CHECK(TypedBy(whole.Keys) == TypedText(bytes),
                   "plain text typed otherwise: keys " + Show(whole.Keys) + ", input " + fuzz::Hex(bytes));
    } else {
        TypedBy(whole.Keys);
    }

    std::vector<std::string> single;
    for (const char c : bytes) single.emplace_back(1, c);
    std::vector<std::string> random;
    std::minstd_rand cut(splitSeed + 1u);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = 1 + cut() % 6;
        random.push_back(bytes.substr(at, length));
        at += length;
    }

    for (const auto* chunks : {&single, &random}) {
        const Decoded split = DecodeInChunks(*chunks, utf8, expectReport, bytes);
        FUZZ_CHECK(SameKeys(split.Keys, whole.Keys), "keys differ when split: whole " + Show(whole.Keys) +
                                                         ", split " + Show(split.Keys) + ", input " +
                                                         fuzz::Hex(bytes));
        FUZZ_CHECK(split.Breaks == whole.Breaks, "breaks differ when split, input " + fuzz::Hex(bytes));
        FUZZ_CHECK(SameReports(split, whole),
                   "terminal answers differ when split, input " + fuzz::Hex(bytes));
    }
    return 0;
}
