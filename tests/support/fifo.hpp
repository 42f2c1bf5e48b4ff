// Named pipes for tests and fuzz targets that build hostile trees: a drive may hold
// more than plain files and folders.
#pragma once

#include <filesystem>

// A FIFO at path; false when it could not be made.
bool MakeFifo(const std::filesystem::path& path);
