// Where the tests find the source tree and the built programs.
#include "support/test_paths.hpp"

std::string SourcePath(std::string_view relative) {
    return std::string(VELK_SOURCE_DIR) + "/" + std::string(relative);
}
std::string BinaryPath(std::string_view relative) {
    return std::string(VELK_BINARY_DIR) + "/" + std::string(relative);
}
