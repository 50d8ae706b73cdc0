#include "core/bulkmemory.h"

#include <new>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#define KORVEX7_HAVE_MMAP 1
#else
#include <cstdlib>
#endif

namespace BulkMemory {

#ifdef KORVEX7_HAVE_MMAP

// Linux fills the page tables in the same call; elsewhere the pages come in on first touch.
#ifdef MAP_POPULATE
constexpr int PopulateFlag = MAP_POPULATE;
#else
constexpr int PopulateFlag = 0;
#endif

void Unmap::operator()(void *block) const
{
    if (block)
        ::munmap(block, bytes);
}

Block allocate(std::size_t bytes)
{
    void *block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | PopulateFlag, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    return Block(block, Unmap { bytes });
}

#else

// Without mmap: plain zeroed heap memory.
void Unmap::operator()(void *block) const
{
    std::free(block);
}

Block allocate(std::size_t bytes)
{
    void *block = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (!block)
        throw std::bad_alloc();
    return Block(block, Unmap { bytes });
}

#endif

} // namespace BulkMemory
