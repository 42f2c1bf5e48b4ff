// The order in which the host lists a folder, which is the order the walk goes in: for
// tests that need a folder walked first or last.
#pragma once

#include <string>
#include <vector>

// The names in the folder, dot-names left out, in the host's order.
std::vector<std::string> NamesInHostOrder(const std::string& folder);
