// FIFOs made through the host.
#include "support/fifo.hpp"

#include <sys/stat.h>

bool MakeFifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }
