// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "browser/browse.hpp"
void BrowseResults() {}
