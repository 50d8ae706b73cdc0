#include "core/bulkmemory.h"

#include <algorithm>
#include <new>
#include <system_error>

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

Block allocateTouched(std::size_t bytes)
{
    Block block = allocate(bytes);
    // One write per page; the pages are zero already, so writing zero changes nothing but the cost
    // of the next write.
    constexpr std::size_t PageBytes = 4096;
    auto *bytesOf = static_cast<volatile unsigned char *>(block.get());
    for (std::size_t at = 0; at < bytes; at += PageBytes)
        bytesOf[at] = 0;
    return block;
}

BlockSupply::BlockSupply(std::size_t blockBytes, std::size_t ahead)
    : m_blockBytes(blockBytes)
    , m_ahead(std::max<std::size_t>(ahead, 1))
{ }

BlockSupply::~BlockSupply()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_helper.joinable())
        m_helper.join();
}

void BlockSupply::expect(std::size_t blocks)
{
    std::unique_lock lock(m_mutex);
    m_wanted = blocks;
    if (m_running || m_wanted <= m_ready.size()) {
        lock.unlock();
        m_wake.notify_one();
        return;
    }
    lock.unlock();
    // The helper ends when it has nothing left to prepare; start a new one for the new expectation.
    if (m_helper.joinable())
        m_helper.join();
    m_running = true;
    try {
        m_helper = std::thread(&BlockSupply::run, this);
    } catch (const std::system_error &) {
        m_running = false; // no thread to be had: take() maps every block itself, as without a helper
    }
}

std::size_t BlockSupply::expected() const
{
    const std::lock_guard lock(m_mutex);
    return m_wanted;
}

Block BlockSupply::take()
{
    {
        std::unique_lock lock(m_mutex);
        if (m_wanted > 0)
            --m_wanted;
        if (!m_ready.empty()) {
            Block block = std::move(m_ready.front());
            m_ready.pop_front();
            lock.unlock();
            m_wake.notify_one(); // room for one more ahead
            ++m_preparedTaken;
            return block;
        }
    }
    // Nothing ready (the helper is behind, or was never asked): waiting for it would cost as much.
    return allocate(m_blockBytes);
}

std::size_t BlockSupply::readyBlocks() const
{
    const std::lock_guard lock(m_mutex);
    return m_ready.size();
}

void BlockSupply::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_wanted <= m_ready.size() || m_ready.size() < m_ahead; });
        if (m_stop || m_wanted <= m_ready.size())
            break; // every expected block is ready or taken
        lock.unlock();
        Block block;
        try {
            block = allocateTouched(m_blockBytes);
        } catch (const std::bad_alloc &) {
            lock.lock();
            break; // take() will meet the shortage itself
        }
        lock.lock();
        m_ready.push_back(std::move(block));
    }
    m_running = false;
}

} // namespace BulkMemory
