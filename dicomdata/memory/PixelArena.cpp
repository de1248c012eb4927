#include "dicomdata/memory/PixelArena.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KASTORIN_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define KASTORIN_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define KASTORIN_POISON(address, size) ((void)(address), (void)(size))
#define KASTORIN_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace QevDatapackage
{

namespace
{
constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t RoundUp(std::size_t value, std::size_t step)
{
    return (value + step - 1) / step * step;
}

std::size_t PageSize()
{
    static const std::size_t size = static_cast<std::size_t>(std::max(4096L, ::sysconf(_SC_PAGESIZE)));
    return size;
}

// A mapping of `size` bytes starting on a huge-page boundary, so that all of it can use huge
// pages; null when the system refuses.
unsigned char* MapAligned(std::size_t size)
{
    const std::size_t padded = size + kHugePage;
    void* raw = ::mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    auto* start = static_cast<unsigned char*>(raw);
    auto* aligned = reinterpret_cast<unsigned char*>(RoundUp(reinterpret_cast<std::uintptr_t>(start), kHugePage));
    if (aligned > start)
        ::munmap(start, static_cast<std::size_t>(aligned - start));
    const std::size_t tail = padded - static_cast<std::size_t>(aligned - start) - size;
    if (tail > 0)
        ::munmap(aligned + size, tail);
    return aligned;
}
} // namespace

struct ArenaBlock
{
    unsigned char* base = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;
    std::size_t live = 0; // pieces not yet released
    // Released small pieces whose pages are not given back yet, and their bytes.
    std::vector<std::pair<unsigned char*, std::size_t>> held;
    std::size_t heldBytes = 0;
};

class PixelArena::State : public std::enable_shared_from_this<PixelArena::State>
{
public:
    State(std::size_t blockBytes, bool hugePages, std::size_t keepBytes)
        : m_blockBytes(RoundUp(std::max<std::size_t>(blockBytes, 1), kHugePage))
        , m_hugePages(hugePages)
        , m_keepBytes(keepBytes)
    {
    }

    ~State()
    {
        // Only reached when no piece is held any more (each holds the state).
        for (ArenaBlock* block : m_blocks)
            Unmap(block);
    }

    std::shared_ptr<unsigned char> Allocate(std::size_t bytes)
    {
        // Rounded up to pages and padded to a huge-page boundary below: that must not wrap.
        if (bytes == 0 || bytes > std::numeric_limits<std::size_t>::max() / 2)
            return nullptr;
        // Whole pages, so that a released piece can give its pages back without touching others.
        const std::size_t piece = RoundUp(bytes, PageSize());
        ArenaBlock* block = nullptr;
        unsigned char* address = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (piece > m_blockBytes / 4)
            {
                block = Map(RoundUp(piece, kHugePage));
                if (!block)
                    return nullptr;
            }
            else
            {
                // A full block stays mapped while its pieces live.
                if (!m_current || m_current->used + piece > m_current->size)
                {
                    m_current = TakeKept();
                    if (!m_current)
                        m_current = Map(m_blockBytes);
                }
                // Where no whole block can be mapped (a process near its limit of address space),
                // the piece alone may still be: a small file is not refused for a block's sake.
                block = m_current ? m_current : Map(RoundUp(piece, kHugePage));
                if (!block)
                    return nullptr;
            }
            address = block->base + block->used;
            block->used += piece;
            ++block->live;
        }
        KASTORIN_UNPOISON(address, bytes);
        std::shared_ptr<State> self = shared_from_this();
        return std::shared_ptr<unsigned char>(address, [self, block, piece](unsigned char* piecePointer) {
            self->Release(block, piecePointer, piece);
        });
    }

    std::size_t MappedBytes() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::size_t total = 0;
        for (const ArenaBlock* block : m_blocks)
            total += block->size;
        return total;
    }

    std::size_t MappingCount() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_blocks.size();
    }

    std::size_t GiveBackCalls() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_giveBackCalls;
    }

    std::size_t GivenBackBytes() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_givenBackBytes;
    }

private:
    ArenaBlock* Map(std::size_t size)
    {
        unsigned char* base = MapAligned(size);
        if (!base)
            return nullptr;
        if (m_hugePages)
            ::madvise(base, size, MADV_HUGEPAGE); // a hint: refused, the pages are small ones
        KASTORIN_POISON(base, size);
        auto* block = new ArenaBlock;
        block->base = base;
        block->size = size;
        m_blocks.push_back(block);
        return block;
    }

    static void Unmap(ArenaBlock* block)
    {
        KASTORIN_UNPOISON(block->base, block->size);
        ::munmap(block->base, block->size);
        delete block;
    }

    // Under the mutex.
    void Forget(ArenaBlock* block)
    {
        m_blocks.erase(std::remove(m_blocks.begin(), m_blocks.end(), block), m_blocks.end());
        Unmap(block);
    }

    // Under the mutex: an emptied block kept for reuse, or null.
    ArenaBlock* TakeKept()
    {
        if (m_kept.empty())
            return nullptr;
        ArenaBlock* block = m_kept.back();
        m_kept.pop_back();
        return block;
    }

    // The pages go back to the system when it needs them; until then they are used again
    // without a fault (a series opened after another). Where lazy freeing is not known, at once.
    // Under the mutex.
    void FreePages(unsigned char* address, std::size_t size)
    {
        ++m_giveBackCalls;
        m_givenBackBytes += size;
#if defined(MADV_FREE)
        if (::madvise(address, size, MADV_FREE) == 0)
            return;
#endif
        ::madvise(address, size, MADV_DONTNEED);
    }

    // Under the mutex: the held pieces' pages, neighbours given back in one call.
    void GiveBackHeld(ArenaBlock* block)
    {
        auto& held = block->held;
        std::sort(held.begin(), held.end());
        std::size_t run = 0;
        for (std::size_t i = 1; i <= held.size(); ++i)
        {
            if (i < held.size() && held[i].first == held[run].first + held[run].second)
            {
                held[run].second += held[i].second;
                continue;
            }
            FreePages(held[run].first, held[run].second);
            run = i;
        }
        ForgetHeld(block);
    }

    static void ForgetHeld(ArenaBlock* block)
    {
        block->held.clear();
        block->heldBytes = 0;
    }

    // Under the mutex.
    void GiveBack(ArenaBlock* block, unsigned char* address, std::size_t piece)
    {
        if (piece >= kGiveBackBytes)
        {
            FreePages(address, piece);
            return;
        }
        if (!Hold(block, address, piece))
            return;
        if (block->heldBytes >= kGiveBackBytes)
            GiveBackHeld(block);
    }

    // Under the mutex: false when there is no memory to note the piece, whose pages went back at once.
    bool Hold(ArenaBlock* block, unsigned char* address, std::size_t piece)
    {
        try
        {
            block->held.emplace_back(address, piece);
        }
        catch (const std::bad_alloc&)
        {
            FreePages(address, piece);
            return false;
        }
        block->heldBytes += piece;
        return true;
    }

    void Release(ArenaBlock* block, unsigned char* address, std::size_t piece)
    {
        KASTORIN_POISON(address, piece);
        // Under the mutex: once the block is unmapped, its addresses may belong to anyone.
        std::lock_guard<std::mutex> guard(m_mutex);
        if (--block->live > 0)
        {
            GiveBack(block, address, piece);
            return;
        }
        if (block == m_current)
        {
            ForgetHeld(block);
            // Kept for the next pieces, which reuse its pages: a file read and dropped at once
            // (a header, a preview) would otherwise map and unmap a whole block each time.
            block->used = 0;
            return;
        }
        if (block->size == m_blockBytes && (m_kept.size() + 1) * m_blockBytes <= m_keepBytes)
        {
            Hold(block, address, piece); // or given back at once
            GiveBackHeld(block);
            block->used = 0;
            m_kept.push_back(block);
            return;
        }
        Forget(block);
    }

    const std::size_t m_blockBytes;
    const bool m_hugePages;
    const std::size_t m_keepBytes;
    mutable std::mutex m_mutex;
    ArenaBlock* m_current = nullptr;
    std::vector<ArenaBlock*> m_blocks;
    std::size_t m_giveBackCalls = 0;
    std::size_t m_givenBackBytes = 0;
    std::vector<ArenaBlock*> m_kept;
};

PixelArena::PixelArena(std::size_t blockBytes, bool hugePages, std::size_t keepBytes)
    : m_state(std::make_shared<State>(blockBytes, hugePages, keepBytes))
{
}

PixelArena::~PixelArena() = default;

PixelArena& PixelArena::Instance()
{
    // Small pages: on the virtual machines measured, huge pages cost up to four times as much
    // system time as often as they saved it (the host hands out fresh 2 MB pages slowly).
    static PixelArena arena(kDefaultBlockBytes, false, kDefaultKeepBytes);
    return arena;
}

std::shared_ptr<unsigned char> PixelArena::Allocate(std::size_t bytes)
{
    return m_state->Allocate(bytes);
}

std::size_t PixelArena::MappedBytes() const
{
    return m_state->MappedBytes();
}

std::size_t PixelArena::MappingCount() const
{
    return m_state->MappingCount();
}

std::size_t PixelArena::GiveBackCalls() const
{
    return m_state->GiveBackCalls();
}

std::size_t PixelArena::GivenBackBytes() const
{
    return m_state->GivenBackBytes();
}

} // namespace QevDatapackage
