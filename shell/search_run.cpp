// PLACEHOLDER: the owning module replaces this file with its implementation.
#include "shell/search_run.hpp"
void SearchRun() {}
