#pragma once
// Large zero-filled blocks for the record store's chunks and the frames the SatNOGS reader holds, mapped
// with their pages already in place where the system allows it (Linux), plainly mapped or allocated
// elsewhere; and a supply of such blocks prepared ahead on a helper thread while a large load fills them.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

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

/** allocate, then a write to every page, so that the first write of its user costs no more than any other. */
Block allocateTouched(std::size_t bytes);

/**
 * Hands out blocks of one size. The first write to a fresh page is dear even after its mapping has
 * been populated (on some virtual machines a few microseconds per page, more than the copy that
 * fills it), so while its user expects more blocks a helper thread maps and touches them a few
 * blocks ahead: the user then writes on memory that is already paid for.
 *
 * take() never waits for the helper: with no block ready it maps one itself. The helper prepares
 * at most `ahead` blocks beyond those taken and never more than are expected; it runs only while
 * expected blocks remain to be prepared and is stopped and joined when the supply goes. All calls
 * come from one thread (the user's).
 */
class BlockSupply final
{
public:
    BlockSupply(std::size_t blockBytes, std::size_t ahead);
    ~BlockSupply();
    BlockSupply(const BlockSupply &) = delete;
    BlockSupply &operator=(const BlockSupply &) = delete;

    /** About blocks more blocks will be taken (replaces the earlier expectation; 0 ends it). */
    void expect(std::size_t blocks);
    /** The blocks still expected (each take counts one off). */
    std::size_t expected() const;
    /** A zeroed block of blockBytes, prepared by the helper when one is ready. Throws std::bad_alloc. */
    Block take();
    /**
     * Back to a new supply's state: the expectation ends, a running helper is stopped and joined, and
     * the blocks prepared and not taken are given back.
     */
    void reset();

    std::size_t blockBytes() const { return m_blockBytes; }
    /** Blocks prepared and not yet taken (they count as memory held). */
    std::size_t readyBlocks() const;
    /** Blocks take() has handed out that the helper had prepared (for tests and benchmarks). */
    std::size_t preparedTaken() const { return m_preparedTaken; }

private:
    void run();

    const std::size_t m_blockBytes;
    const std::size_t m_ahead;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Block> m_ready; // guarded by m_mutex
    std::size_t m_wanted = 0; // guarded by m_mutex
    bool m_stop = false; // guarded by m_mutex
    bool m_running = false; // guarded by m_mutex while the helper runs
    std::size_t m_preparedTaken = 0;
    std::thread m_helper;
};

} // namespace BulkMemory
