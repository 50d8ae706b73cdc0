#pragma once
// Large zero-filled blocks for the record store and the dump, mapped with their pages already in place
// where the system allows it (Linux), plainly mapped or allocated elsewhere.

#include <cstddef>
#include <memory>

namespace BulkMemory {

struct Unmap {
    std::size_t bytes = 0;
    void operator()(void *block) const;
};

/** A block of zeroed memory of at least bytes, released when the pointer goes. */
using Block = std::unique_ptr<void, Unmap>;

/**
 * Maps bytes of zeroed memory with its pages populated in one go: much cheaper than faulting
 * them in one by one as a store fills (each record lands on fresh memory). Throws std::bad_alloc.
 */
Block allocate(std::size_t bytes);

} // namespace BulkMemory
