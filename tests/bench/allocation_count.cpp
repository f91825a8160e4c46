/*
 * Replaces glibc's malloc family with versions that bump one shared counter, then forward to the
 * __libc_ entry points, which avoids recursing into the replacements. Calls are counted before
 * their outcome is known, so failed ones count too. Freeing is not tracked, so the difference
 * between two readings is the number of calls made between them.
 */
#include "tests/bench/allocation_count.h"

#include <stddef.h>

// glibc's own entry points, under the names it exports for this purpose.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);
extern "C" void* __libc_memalign(size_t alignment, size_t size);

static uint64_t allocations;

uint64_t allocationCount()
{
    return __atomic_load_n(&allocations, __ATOMIC_RELAXED);
}

static void count()
{
    // Atomic because threads may allocate concurrently; relaxed because the counter orders no
    // other data.
    __atomic_add_fetch(&allocations, 1, __ATOMIC_RELAXED);
}

extern "C" void* malloc(size_t size)
{
    count();
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t n, size_t size)
{
    count();
    return __libc_calloc(n, size);
}

extern "C" void* realloc(void* block, size_t size)
{
    count();
    return __libc_realloc(block, size);
}

extern "C" void* memalign(size_t alignment, size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

extern "C" void* aligned_alloc(size_t alignment, size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

extern "C" int posix_memalign(void** out, size_t alignment, size_t size)
{
    count();
    void* block = __libc_memalign(alignment, size);
    if (block == nullptr)
        return 12;  // ENOMEM
    *out = block;
    return 0;
}
