// Times the find service's name matching alone: each pattern compiled once and matched
// against a million names, ASCII names and names in other scripts, best of five rounds.
// Prints nanoseconds per name and the matches counted (the same on every build).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos/dos_services.hpp"

namespace {

// The i-th name joins a stem chosen by i % 3, a scattered number and an extension chosen by i % 8.
// As 3 and 8 share no factor, every 24 consecutive names pair each stem with each extension once:
// i = 18 gives "Source142542.c", i = 127 gives "file5710".
std::vector<std::string> AsciiNames(int count) {
    static const char* const extensions[] = {"txt", "TXT", "c", "h", "gz", "json", "md", ""};
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        // The product is taken as long because i * 7919 passes the range of a 32-bit int well
        // before i reaches a million.
        std::string name = (i % 3 == 0   ? "Source"
                            : i % 3 == 1 ? "file"
                                         : "s") +
                           std::to_string(static_cast<long>(i) * 7919 % 1000003);
        const char* extension = extensions[i % 8];
        // The empty extension adds no dot either, so one name in eight has none at all.
        if (*extension != '\0') name += std::string(".") + extension;
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> OtherNames(int count) {
    // The third stem is split in two literals because a hex escape takes in every hex digit after
    // it, and "be" would count as two more.
    static const char* const stems[] = {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",
                                        "\xe6\x97\xa5\xe6\x9c\xac",
                                        "\xc3\x9c"
                                        "berweisung",
                                        "na\xc3\xafve caf\xc3\xa9", "\xce\xa3\xce\xbf\xcf\x86"};
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(stems[i % 5] + std::to_string(i) + ".txt");
    return names;
}

void Time(const char* label, const std::vector<std::string>& names, const char* pattern) {
    // Compiled before the clock starts, so the figure holds matching only.
    const platform::DosPattern compiled = platform::CompileDosPattern(pattern);
    double best = 1e300;
    long matches = 0;
    for (int round = 0; round < 5; ++round) {
        // Reset each round, so the printed count is that of one pass, not of five.
        matches = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& name : names) matches += platform::MatchesDosPattern(compiled, name) ? 1 : 0;
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        // The fastest round is kept, since interruptions can only add time; names must not be
        // empty, as its size is the divisor.
        best = std::min(best, took.count() / static_cast<double>(names.size()));
    }
    std::printf("%-6s %-16s %6.2f ns/name  %ld matches\n", label, pattern, best, matches);
}

}  // namespace

int main() {
    const std::vector<std::string> ascii = AsciiNames(1000000);
    // AsciiNames makes no ZQ9 extension, so the first pattern times names that all fail.
    for (const char* pattern : {"*.ZQ9", "*.GZ", "S*.GZ", "FILE????.TXT", "*.*", "SOURCE1*.C"})
        Time("ascii", ascii, pattern);
    const std::vector<std::string> other = OtherNames(1000000);
    for (const char* pattern : {"*.TXT", "\xd0\xbf*.*", "??????1*.*", "\xc3\xbc*.TXT"})
        Time("other", other, pattern);
    return 0;
}
