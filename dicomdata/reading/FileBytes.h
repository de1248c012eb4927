#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DcmInputStream;
class DcmInputStreamFactory;

namespace QevDatapackage
{

/// The bytes of a whole file, read at once into memory of the pixel arena. The streams over them
/// and the values the toolkit leaves to be read later share them, so pixel data can stay where it
/// lies, read from disk once.
struct HeldFileBytes
{
    std::shared_ptr<unsigned char> data;
    std::size_t size = 0;
};

/// Reads the `size` bytes of the open file `fd` into `bytes`; false (with `error` saying why)
/// when memory or the file fails, or the file holds fewer bytes than `size`.
bool ReadHeldFileBytes(int fd, std::size_t size, HeldFileBytes& bytes, std::string& error);

/// A deflated dataset inflated as it is read: the bytes of `bytes` before `offset` (the meta
/// header), then the raw deflate stream (a zlib stream with `zlibHeader`) that starts there, in
/// memory that grows under the bytes already written (moved, never copied). Its streams inflate as
/// far as they read, a little ahead, so a walk that judges the dataset from its first bytes and
/// stops there leaves the rest deflated; `Finish` inflates the rest and hands the whole over, once.
/// The inflated bytes end where the stream or the input ends. It fails, with `Error()` saying why,
/// when the stream is corrupt, the whole would reach `most` bytes, `mayHold` refuses it more, or
/// memory fails; and stops, with `Error()` empty, when `stopRequested` says stop (asked between
/// pieces of at most 16 MB).
class InflatingBytes
{
public:
    /// Asked each time the whole has grown to `bytes`, by a megabyte at most: true lets it go on,
    /// false stops it, `why` saying why.
    using MayHold = std::function<bool(std::uint64_t bytes, std::string& why)>;

    InflatingBytes(const HeldFileBytes& bytes, std::size_t offset, bool zlibHeader, std::size_t most,
                   std::function<bool()> stopRequested, MayHold mayHold = MayHold());
    ~InflatingBytes();
    InflatingBytes(const InflatingBytes&) = delete;
    InflatingBytes& operator=(const InflatingBytes&) = delete;

    /// A stream from `offset` bytes into the whole (the bytes before the deflate stream count) to its
    /// end, inflating as it reads; null when `offset` lies at or beyond `most`. It must not outlive this,
    /// and makes no stream for later reads: what is read through it is copied out.
    std::unique_ptr<DcmInputStream> StreamAt(std::uint64_t offset);
    /// Inflates until the whole holds `size` bytes, the stream ends or inflating fails or stops;
    /// the bytes it holds then.
    std::size_t InflateTo(std::uint64_t size);
    /// Inflates the rest and hands the whole over in `inflated` (this holds nothing after); false,
    /// with `error` saying why (empty when stopped), when inflating failed or stopped.
    bool Finish(HeldFileBytes& inflated, std::string& error);

    /// The bytes inflated so far, those before the stream included.
    std::size_t Size() const { return m_used; }
    /// The stream (or its input) ended: `Size()` is the whole.
    bool Ended() const { return m_ended; }
    bool Failed() const { return m_failed; }
    const std::string& Error() const { return m_error; }
    std::size_t Most() const { return m_most; }
    /// Copies up to `count` bytes from `offset`, inflating as far as needed; fewer at the end.
    std::size_t Read(std::uint64_t offset, unsigned char* out, std::size_t count);

private:
    void Fail(std::string why);

    std::function<bool()> m_stopRequested;
    MayHold m_mayHold;
    std::size_t m_most;
    unsigned char* m_base = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_used = 0;
    bool m_ended = false;
    bool m_failed = false;
    bool m_streamOpen = false;
    std::string m_error;
    HeldFileBytes m_input;
    struct ZStream;
    std::unique_ptr<ZStream> m_stream;
};

/// A stream over `bytes` from `offset` to their end; null when `offset` lies outside them. A value
/// it leaves for later is read from the same bytes.
std::unique_ptr<DcmInputStream> StreamOver(const HeldFileBytes& bytes, std::uint64_t offset);

/// A factory of streams over `bytes` from `offset` to their end, for a value left to be read from
/// them; the caller owns it.
DcmInputStreamFactory* NewStreamFactory(const HeldFileBytes& bytes, std::size_t offset);

/// An open file read in blocks as the streams over it ask: the walks, the meta header and the
/// dataset of a pre-read all read the file through one open, mostly with one read. It keeps the
/// blocks read last, kMostHeldBytes at most, and gives the others back as the reads pass them: a walk
/// over a gigabyte of fragments holds no more than one over a header, and what is read again after
/// (the toolkit reads what the walk read) comes from the disk's cache. A read of a block or more is
/// made straight into the reader's memory. The streams must not outlive it; a value they leave for
/// later is read again from the path.
class FileBlocks
{
public:
    static constexpr std::uint64_t kBlockBytes = 64 * 1024;
    static constexpr std::size_t kMostBlocks = 16;
    /// The most a FileBlocks holds at once: what reading a file through one counts beside what it keeps.
    static constexpr std::uint64_t kMostHeldBytes = kBlockBytes * kMostBlocks;

    /// `fd` stays the caller's; `size` is the file's size, `path` its name.
    FileBlocks(int fd, std::uint64_t size, std::string path);
    FileBlocks(const FileBlocks&) = delete;
    FileBlocks& operator=(const FileBlocks&) = delete;

    /// A stream from `offset` to the end of the file, or to `end` when that comes first; null when
    /// `offset` lies beyond it.
    std::unique_ptr<DcmInputStream> StreamAt(std::uint64_t offset, std::uint64_t end = UINT64_MAX);
    /// Copies up to `count` bytes from `offset`; fewer at the end of the file or when it cannot be read.
    std::size_t Read(std::uint64_t offset, unsigned char* out, std::size_t count);
    std::uint64_t Size() const { return m_size; }
    const std::string& Path() const { return m_path; }

    /// The bytes of the blocks it holds now, and the most it held at once.
    std::uint64_t HeldBytes() const { return m_held; }
    std::uint64_t PeakBytes() const { return m_peak; }
    /// The most any FileBlocks of the process held at once since the last call (tests watch the
    /// reading of a file through it).
    static std::uint64_t TakePeakOfAll();

private:
    struct Block
    {
        std::uint64_t index = 0;
        std::uint64_t lastUsed = 0;
        bool valid = false;
        std::vector<unsigned char> bytes;
    };

    const std::vector<unsigned char>* BlockAt(std::uint64_t index);
    /// Reads `count` bytes at `offset` straight into `out`; the bytes read.
    std::size_t ReadFromDisk(std::uint64_t offset, unsigned char* out, std::size_t count) const;

    int m_fd;
    std::uint64_t m_size;
    std::string m_path;
    std::vector<Block> m_blocks; // kMostBlocks at most, reserved at once: never moved
    Block* m_last = nullptr;     // of m_blocks, the one read last
    std::uint64_t m_uses = 0;
    std::uint64_t m_held = 0;
    std::uint64_t m_peak = 0;
};

} // namespace QevDatapackage
