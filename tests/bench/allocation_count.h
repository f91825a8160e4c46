// Counts every heap allocation in the process: the benchmark replaces the C
// library's allocation functions with counting ones that pass on to it.
// operator new comes through malloc, so it is counted too.
#pragma once

#include <stdint.h>

uint64_t allocationCount();
