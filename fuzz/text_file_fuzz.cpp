// The text-file reader: a random file read with different buffer sizes gives the same
// lines, and those are the lines of a reference reader that works on the whole text at
// once (a line ends at CR, LF or CR LF, Ctrl-Z ends the file, a line keeps at most
// maxBytes bytes).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "platform/dos/dos_services.hpp"

namespace {

constexpr char CtrlZ = 0x1A;

std::vector<std::string> ReferenceLines(const std::string& text, std::size_t maxBytes) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size() && text[at] != CtrlZ) {
        std::size_t end = text.find_first_of(std::string("\r\n") + CtrlZ, at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, std::min(end - at, maxBytes)));
        at = end;
        if (at < text.size() && text[at] == '\r') {
            ++at;
            if (at < text.size() && text[at] == '\n') ++at;
        } else if (at < text.size() && text[at] == '\n') {
            ++at;
        }
    }
    return lines;
}

// The file every run writes and reads, in the run's working folder (fuzz/run.sh gives each
// target one of its own and removes it afterwards).
const std::string& FilePath() {
    static const std::string path = (std::filesystem::current_path() / "text-file-fuzz.input").string();
    return path;
}

std::vector<std::string> ReadAll(const std::string& path, std::size_t bufferSize, std::size_t maxBytes) {
    platform::TextFile file;
    const int opened = platform::OpenHostForReading(file, path, bufferSize);
    FUZZ_CHECK(opened == platform::DosOk, "the file did not open: " + std::to_string(opened));
    std::vector<std::string> lines;
    std::string line;
    while (!platform::AtEndOfFile(file)) {
        const int error = platform::ReadLine(file, line, maxBytes);
        FUZZ_CHECK(error == platform::DosOk, "read error " + std::to_string(error));
        lines.push_back(line);
    }
    platform::CloseFile(file);
    return lines;
}

std::string Show(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "[" + fuzz::Hex(line) + "]";
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::size_t maxBytes = (input.Byte() & 1) != 0 ? 255 : 1 + input.Below(40);
    const std::size_t chosenBuffer = 1 + input.Below(300);
    std::string text = input.Rest();
    // Line ends and Ctrl-Z are what the reader is about: make them common.
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0xF8) c = "\r\n\r\n\x1a\r\n\n"[byte - 0xF8];
    }

    const std::string& path = FilePath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        FUZZ_CHECK(out.good(), "the input file could not be written");
    }

    const std::vector<std::string> expected = ReferenceLines(text, maxBytes);
    for (const std::size_t bufferSize :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, chosenBuffer, std::size_t{4096}, text.size() + 1}) {
        const std::vector<std::string> lines = ReadAll(path, bufferSize, maxBytes);
        FUZZ_CHECK(lines == expected, "buffer " + std::to_string(bufferSize) + " max " +
                                          std::to_string(maxBytes) + " read " + Show(lines) + ", want " +
                                          Show(expected) + ", file " + fuzz::Hex(text));
    }
    return 0;
}
