// Files of the kinds a drive may hold besides plain files and folders, for tests and fuzz
// targets that build hostile trees.
#pragma once

#include <filesystem>

// A FIFO at path; false when it could not be made.
bool MakeFifo(const std::filesystem::path& path);
