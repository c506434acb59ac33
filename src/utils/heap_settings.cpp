/*
 * Sets three glibc malloc options through mallopt(); with another C library the function does
 * nothing.
 */
#include "utils/heap_settings.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace teq {

void useCompactHeap()
{
#if defined(__GLIBC__)
    // Blocks under 32 MiB are normally served from the heap instead of a mapping of their own.
    constexpr int kOwnMappingFrom = 32 * 1024 * 1024;
    constexpr int kGiveBackFrom = 32 * 1024 * 1024;
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
    mallopt(M_TRIM_THRESHOLD, kGiveBackFrom);
#endif
}

}  // namespace teq
