#include "core/bulkmemory.h"

#include <new>

#include <sys/mman.h>

namespace BulkMemory {

void Unmap::operator()(void *block) const
{
    if (block)
        ::munmap(block, bytes);
}

Block allocate(std::size_t bytes)
{
    void *block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    return Block(block, Unmap{bytes});
}

} // namespace BulkMemory
