#pragma once

#include <cstddef>
#include <memory>

namespace QevDatapackage
{

/// Memory for the pixels of loaded files, cut from large mappings.
///
/// Loading a series puts hundreds of megabytes into memory never used before, read by several
/// threads at once. Taken from the C library one file at a time, every buffer is a mapping of its
/// own or a growth of a heap, and each of those holds the process's memory-map lock while the
/// other readers' page faults wait for it. Pieces of one large mapping leave the faults to run
/// side by side; the mapping may also use huge pages (one fault for 2 MB instead of 512).
///
/// A piece lives as long as its last holder, also beyond the arena object. Its pages are freed
/// lazily when it goes: the system takes them back when it needs memory, and until then they
/// are used again without a fault. Small pieces give their pages back together, a block's worth of
/// at least kGiveBackBytes at a time in as few calls as their addresses allow: each call stops
/// every other thread of the process to forget the pages (under X the interface thread drawing a
/// window faulted its pages in slowly while a scan gave back a slice of a few kilobytes at a time).
/// A block emptied of its pieces is kept for reuse up to a bound,
/// beyond which it is unmapped. Thread-safe.
class PixelArena
{
public:
    static constexpr std::size_t kDefaultBlockBytes = std::size_t(64) << 20;

    static constexpr std::size_t kDefaultKeepBytes = std::size_t(512) << 20;

    /// What a block holds back of its released small pieces before it gives their pages back.
    static constexpr std::size_t kGiveBackBytes = std::size_t(2) << 20;

    /// Mappings of `blockBytes` (rounded up to 2 MB); `hugePages` asks the kernel for huge pages;
    /// emptied blocks of up to `keepBytes` in all are kept for reuse.
    explicit PixelArena(std::size_t blockBytes = kDefaultBlockBytes, bool hugePages = false,
                        std::size_t keepBytes = kDefaultKeepBytes);
    ~PixelArena();
    PixelArena(const PixelArena&) = delete;
    PixelArena& operator=(const PixelArena&) = delete;

    /// The arena of the file reader.
    static PixelArena& Instance();

    /// `bytes` of memory aligned to a page, holding anything (the reader fills it); null for 0
    /// bytes or when the system has no memory to map. A piece larger than a quarter of a block is
    /// mapped on its own, and so is any piece when no block can be mapped.
    std::shared_ptr<unsigned char> Allocate(std::size_t bytes);

    /// Bytes mapped now and the number of mappings (for tests and measurements).
    std::size_t MappedBytes() const;
    std::size_t MappingCount() const;
    /// The calls that gave pages back so far and the bytes they gave (for tests and measurements).
    std::size_t GiveBackCalls() const;
    std::size_t GivenBackBytes() const;

private:
    class State;
    std::shared_ptr<State> m_state;
};

} // namespace QevDatapackage
