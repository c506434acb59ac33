#include "utils/heap_settings.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace teq {

void useCompactHeap()
{
#if defined(__GLIBC__)
    constexpr int kOwnMappingFrom = 256 * 1024;
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
#endif
}

}  // namespace teq
