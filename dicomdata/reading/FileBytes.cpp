/*
 * Feeds the toolkit's parsers from three sources through its stream interface: blocks of a file on
 * disk, a whole file held in memory, and a deflated file inflated only as far as something reads
 * it. Each source has a stream whose reads go back to the shared source, so several streams can
 * walk the same bytes at different offsets without reading or inflating all of them again. Streams
 * over disk blocks and inflating bytes refer to their source, which must outlive them; streams
 * over held bytes share ownership instead. An inflating source is read through its streams first,
 * then Finish inflates the rest and hands the result over as held bytes.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/reading/FileBytes.h"

#include "dicomdata/memory/PixelArena.h"

#include "dcmtk/dcmdata/dcerror.h"
#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/dcmdata/dcistrmf.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

namespace QevDatapackage
{

namespace
{

// Keeps its own HeldFileBytes, whose shared pointer holds the buffer for as long as the stream
// reads from it. The offset must not exceed the size, or the remaining length would wrap around;
// StreamOver and NewStreamFactory see to that.
class HeldBytesStream : public DcmInputBufferStream
{
public:
    HeldBytesStream(HeldFileBytes bytes, std::size_t offset) : m_bytes(std::move(bytes)), m_offset(offset)
    {
        setBuffer(m_bytes.data.get() + offset, static_cast<offile_off_t>(m_bytes.size - offset));
        // The buffer is all there will be. Without this the toolkit would take its end for a pause
        // and wait for another buffer.
        setEos();
    }

    DcmInputStreamFactory* newFactory() const override;

private:
    HeldFileBytes m_bytes;
    std::size_t m_offset;
};

// Lets the toolkit come back later for a value it left unread: each stream it creates starts at
// the remembered offset, and the shared bytes stay held as long as a factory for them exists.
class HeldBytesFactory : public DcmInputStreamFactory
{
public:
    HeldBytesFactory(HeldFileBytes bytes, std::size_t offset) : m_bytes(std::move(bytes)), m_offset(offset) {}

    DcmInputStream* create() const override { return new HeldBytesStream(m_bytes, m_offset); }
    DcmInputStreamFactory* clone() const override { return new HeldBytesFactory(*this); }
    DcmInputStreamFactoryType ident() const override { return DFT_DcmInputFileStreamFactory; }

private:
    HeldFileBytes m_bytes;
    std::size_t m_offset;
};

DcmInputStreamFactory* HeldBytesStream::newFactory() const
{
    // tell() counts from where this stream began, so its start is added: a stream opened at 1000
    // that has read 24 bytes gives a factory for offset 1024.
    return new HeldBytesFactory(m_bytes, m_offset + static_cast<std::size_t>(tell()));
}

// Reads a range of the file through the block cache. The end is cut to the file's size, and a
// range starting at or past its end is at its end from the first call.
class BlockProducer : public DcmProducer
{
public:
    BlockProducer(FileBlocks& file, std::uint64_t offset, std::uint64_t end)
        : m_file(file), m_position(offset), m_end(std::min(end, file.Size()))
    {
    }

    OFBool good() const override { return m_status.good(); }
    OFCondition status() const override { return m_status; }
    OFBool eos() override { return m_position >= m_end; }
    offile_off_t avail() override { return static_cast<offile_off_t>(m_position < m_end ? m_end - m_position : 0); }
    offile_off_t read(void* buf, offile_off_t buflen) override
    {
        if (buflen <= 0 || m_status.bad())
            return 0;
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(buflen), avail()));
        const std::size_t got = m_file.Read(m_position, static_cast<unsigned char*>(buf), wanted);
        m_position += got;
        // Fewer bytes than the range still holds means the disk read failed or the file became
        // shorter. The error stays, so later reads give nothing instead of resuming in the middle
        // of a value.
        if (got < wanted && m_position < m_end)
            m_status = EC_InvalidStream;
        return static_cast<offile_off_t>(got);
    }
    offile_off_t skip(offile_off_t skiplen) override
    {
        const offile_off_t skipped = std::min(skiplen, avail());
        if (skipped > 0)
            m_position += static_cast<std::uint64_t>(skipped);
        return std::max<offile_off_t>(skipped, 0);
    }
    void putback(offile_off_t num) override
    {
        // Going back is bounded by the start of the file, not by where the stream was opened; a
        // negative count moves nothing.
        m_position -= std::min(static_cast<std::uint64_t>(std::max<offile_off_t>(num, 0)), m_position);
    }

private:
    FileBlocks& m_file;
    std::uint64_t m_position;
    std::uint64_t m_end;
    OFCondition m_status = EC_Normal;
};

class BlockStream : public DcmInputStream
{
public:
    // The producer is made after the base, which only keeps its address.
    BlockStream(FileBlocks& file, std::uint64_t offset, std::uint64_t end)
        : DcmInputStream(&m_producer), m_producer(file, offset, end), m_path(file.Path()), m_offset(offset)
    {
    }

    DcmInputStreamFactory* newFactory() const override
    {
        // The factory opens the file again by its path, so a value read later needs neither this
        // FileBlocks nor its descriptor to be still there.
        return new DcmInputFileStreamFactory(m_path.c_str(), static_cast<offile_off_t>(m_offset) + tell());
    }

private:
    BlockProducer m_producer;
    std::string m_path;
    std::uint64_t m_offset;
};

} // namespace

namespace
{

// The most any FileBlocks held at once since it was last taken.
std::atomic<std::uint64_t> g_peakOfAll{0};

} // namespace

// Only stores the descriptor, which must stay open while blocks are read; PreLoadFile declares its
// holder before the blocks, so it goes after them.
FileBlocks::FileBlocks(int fd, std::uint64_t size, std::string path) : m_fd(fd), m_size(size), m_path(std::move(path))
{
}

std::unique_ptr<DcmInputStream> FileBlocks::StreamAt(std::uint64_t offset, std::uint64_t end)
{
    // An offset equal to the size is allowed and gives an empty stream.
    if (offset > m_size)
        return nullptr;
    return std::make_unique<BlockStream>(*this, offset, end);
}

std::uint64_t FileBlocks::TakePeakOfAll()
{
    // Reading and resetting are one atomic step, so a peak that another thread records in between
    // is not lost.
    return g_peakOfAll.exchange(0);
}

// Returns how many bytes arrived, fewer than asked at the end of the file or on an error; callers
// treat both alike. pread leaves the descriptor's own position where it was.
std::size_t FileBlocks::ReadFromDisk(std::uint64_t offset, unsigned char* out, std::size_t count) const
{
    std::size_t done = 0;
    while (done < count)
    {
        const ssize_t got = ::pread(m_fd, out + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Gives the block with this index, from the cache or from disk, or null past the end or when it
// cannot be read in full. The pointer holds only until the next call, which may fill the same slot
// with another block.
const std::vector<unsigned char>* FileBlocks::BlockAt(std::uint64_t index)
{
    // Most reads are a few bytes from where the last one ended.
    if (m_last && m_last->valid && m_last->index == index)
        return &m_last->bytes;
    const std::uint64_t start = index * kBlockBytes;
    // In a file of two and a half blocks, index 2 is the last one and is sized to half a block
    // below; index 3 ends here.
    if (start >= m_size)
        return nullptr;
    Block* slot = nullptr;
    for (Block& block : m_blocks)
    {
        if (block.valid && block.index == index)
        {
            block.lastUsed = ++m_uses;
            m_last = &block;
            return &block.bytes;
        }
        // An invalid slot, once found, is kept as the choice; otherwise the valid one with the
        // lowest use number wins.
        if (!slot || (slot->valid && (!block.valid || block.lastUsed < slot->lastUsed)))
            slot = &block;
    }
    // A block that failed, a new one while there is room, else the one used longest ago, its
    // memory used again.
    if (!slot || (slot->valid && m_blocks.size() < kMostBlocks))
    {
        // Reserving the full count once keeps the slots from moving as they are added, since
        // m_last points into them.
        if (m_blocks.capacity() < kMostBlocks)
            m_blocks.reserve(kMostBlocks);
        slot = &m_blocks.emplace_back();
    }
    const std::size_t before = slot->bytes.size();
    // Marked invalid before its bytes change, so a failed read leaves no slot that claims its old
    // index with other content. m_last may still point here, which is why the shortcut above tests
    // valid too.
    slot->valid = false;
    slot->bytes.resize(static_cast<std::size_t>(std::min(kBlockBytes, m_size - start)));
    // The slot's earlier size is taken off first, so reusing a slot counts only the difference.
    m_held = m_held - before + slot->bytes.size();
    if (m_held > m_peak)
    {
        m_peak = m_held;
        std::uint64_t seen = g_peakOfAll.load();
        // A failed exchange loads the current value into seen, so the loop ends as soon as this
        // peak is stored or another thread has recorded one at least as high.
        while (seen < m_peak && !g_peakOfAll.compare_exchange_weak(seen, m_peak))
        {
        }
    }
    if (ReadFromDisk(start, slot->bytes.data(), slot->bytes.size()) < slot->bytes.size())
        return nullptr;
    slot->index = index;
    slot->lastUsed = ++m_uses;
    slot->valid = true;
    m_last = slot;
    return &slot->bytes;
}

// Copies across block borders: 30 bytes starting 10 before a border take 10 from one block and 20
// from the next. Returns fewer than asked at the end of the file or when a block cannot be read.
std::size_t FileBlocks::Read(std::uint64_t offset, unsigned char* out, std::size_t count)
{
    std::size_t done = 0;
    while (done < count && offset + done < m_size)
    {
        const std::uint64_t at = offset + done;
        // A value of a block or more is read where it goes: keeping its blocks would only hold a
        // second copy of it.
        if (count - done >= kBlockBytes)
            return done + ReadFromDisk(at, out + done,
                                       static_cast<std::size_t>(std::min<std::uint64_t>(count - done, m_size - at)));
        const std::vector<unsigned char>* block = BlockAt(at / kBlockBytes);
        if (!block)
            break;
        const std::size_t within = static_cast<std::size_t>(at % kBlockBytes);
        if (within >= block->size())
            break;
        const std::size_t part = std::min(count - done, block->size() - within);
        std::copy_n(block->data() + within, part, out + done);
        done += part;
    }
    return done;
}

// Reads from the descriptor's current position, which must therefore be at the start of the wanted
// bytes. The result is set only when all of them have arrived; on failure only error is written.
bool ReadHeldFileBytes(int fd, std::size_t size, HeldFileBytes& bytes, std::string& error)
{
    std::shared_ptr<unsigned char> data = PixelArena::Instance().Allocate(size);
    if (!data)
    {
        error = "no memory for its " + std::to_string(size) + " bytes";
        return false;
    }
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t got = ::read(fd, data.get() + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            error = std::generic_category().message(errno);
            return false;
        }
        if (got == 0)
        {
            error = "it ends after " + std::to_string(done) + " of " + std::to_string(size) + " bytes";
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    bytes.data = std::move(data);
    bytes.size = size;
    return true;
}

// Lives on the heap at a fixed address, because zlib's state points back to its z_stream. Zeroed,
// it makes zlib use its default allocation functions.
struct InflatingBytes::ZStream
{
    z_stream stream{};
};

namespace
{

// Rounds up to whole pages, as mapping and partial unmapping need: with pages of 4096 bytes, 4096
// stays and 4097 becomes 8192.
std::size_t Pages(std::size_t count)
{
    static const std::size_t page = static_cast<std::size_t>(std::max(4096L, ::sysconf(_SC_PAGESIZE)));
    return (count + page - 1) / page * page;
}

// Stops are asked for between pieces of at most this many inflated bytes.
constexpr std::size_t kPiece = std::size_t(16) << 20;
// Inflated beyond what a read asks for: a walk reads headers a few bytes at a time.
constexpr std::size_t kAhead = std::size_t(1) << 20;
// Inflated at most between two counts of what is held.
constexpr std::size_t kCounted = std::size_t(1) << 20;

// Moves a position over the shared inflated bytes. A failure to inflate shows here only as reads
// and skips of 0 bytes; the reason stays with InflatingBytes and comes out through Finish.
class InflatingProducer : public DcmProducer
{
public:
    InflatingProducer(InflatingBytes& bytes, std::uint64_t offset) : m_bytes(bytes), m_position(offset) {}

    OFBool good() const override { return OFTrue; }
    OFCondition status() const override { return EC_Normal; }
    OFBool eos() override { return m_bytes.Ended() && m_position >= m_bytes.Size(); }
    // What it may still hold: until the stream has ended, as much as the bound lets it.
    offile_off_t avail() override
    {
        const std::uint64_t end = m_bytes.Ended() ? m_bytes.Size() : m_bytes.Most();
        return static_cast<offile_off_t>(m_position < end ? end - m_position : 0);
    }
    offile_off_t read(void* buf, offile_off_t buflen) override
    {
        if (buflen <= 0)
            return 0;
        const std::size_t got =
            m_bytes.Read(m_position, static_cast<unsigned char*>(buf), static_cast<std::size_t>(buflen));
        m_position += got;
        return static_cast<offile_off_t>(got);
    }
    offile_off_t skip(offile_off_t skiplen) override
    {
        if (skiplen <= 0)
            return 0;
        // Deflated data cannot be jumped over, so skipping inflates up to the target. More may
        // come out than asked for, hence the cut to skiplen below.
        const std::uint64_t held = m_bytes.InflateTo(m_position + static_cast<std::uint64_t>(skiplen));
        if (m_bytes.Failed() || held <= m_position)
            return 0;
        const std::uint64_t skipped = std::min<std::uint64_t>(static_cast<std::uint64_t>(skiplen), held - m_position);
        m_position += skipped;
        return static_cast<offile_off_t>(skipped);
    }
    void putback(offile_off_t num) override
    {
        m_position -= std::min(static_cast<std::uint64_t>(std::max<offile_off_t>(num, 0)), m_position);
    }

private:
    InflatingBytes& m_bytes;
    std::uint64_t m_position;
};

class InflatingStream : public DcmInputStream
{
public:
    // The producer is made after the base, which only keeps its address.
    InflatingStream(InflatingBytes& bytes, std::uint64_t offset)
        : DcmInputStream(&m_producer), m_producer(bytes, offset)
    {
    }

    // Nothing is left to be read later: the bytes may still be deflated.
    DcmInputStreamFactory* newFactory() const override { return nullptr; }

private:
    InflatingProducer m_producer;
};

} // namespace

InflatingBytes::InflatingBytes(const HeldFileBytes& bytes, std::size_t offset, bool zlibHeader, std::size_t most,
                               std::function<bool()> stopRequested, MayHold mayHold)
    : m_stopRequested(std::move(stopRequested)),
      m_mayHold(std::move(mayHold)),
      m_most(most),
      m_input(bytes),
      m_stream(std::make_unique<ZStream>())
{
    // The bytes before offset are stored plain and everything after them is deflated; the minimum
    // keeps the subtraction from wrapping.
    const std::size_t compressed = bytes.size - std::min(offset, bytes.size);
    if (!bytes.data || offset > bytes.size || offset >= most || compressed > std::numeric_limits<uInt>::max())
    {
        Fail("cannot be inflated");
        return;
    }
    // Deflated images are mostly runs of equal samples: a guess of a few times the input saves
    // most of the growing.
    const std::size_t capacity = Pages(std::min(most, std::max<std::size_t>(offset + 8 * compressed, kAhead)));
    void* base = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
    {
        Fail("cannot be inflated (no memory)");
        return;
    }
    m_base = static_cast<unsigned char*>(base);
    m_capacity = capacity;
    // One fault for 2 MB instead of 512: the inflated bytes of a large image are most of its cost.
    ::madvise(m_base, m_capacity, MADV_HUGEPAGE);
    // The plain start is copied in front, so offsets into the result count from the start of the
    // file, as the parsers expect.
    std::memcpy(m_base, bytes.data.get(), offset);
    m_used = offset;
    // Negative window bits tell zlib to expect raw deflate data without a zlib header or checksum.
    if (inflateInit2(&m_stream->stream, zlibHeader ? MAX_WBITS : -MAX_WBITS) != Z_OK)
    {
        Fail("cannot be inflated");
        return;
    }
    m_streamOpen = true;
    m_stream->stream.next_in = bytes.data.get() + offset;
    m_stream->stream.avail_in = static_cast<uInt>(compressed);
}

InflatingBytes::~InflatingBytes()
{
    if (m_streamOpen)
        inflateEnd(&m_stream->stream);
    if (m_base)
        ::munmap(m_base, m_capacity);
}

// Gives the memory back at once rather than with the object. m_used keeps its value, so readers
// must test m_failed or m_base before touching the bytes.
void InflatingBytes::Fail(std::string why)
{
    if (m_streamOpen)
        inflateEnd(&m_stream->stream);
    m_streamOpen = false;
    if (m_base)
        ::munmap(m_base, m_capacity);
    m_base = nullptr;
    m_capacity = 0;
    m_failed = true;
    m_error = std::move(why);
}

// Inflates until at least size bytes are there, the stream ends or it fails, and returns the
// total, which may be above or below size. The mapping may move while growing, so no pointer into
// it may be kept across a call.
std::size_t InflatingBytes::InflateTo(std::uint64_t size)
{
    z_stream& stream = m_stream->stream;
    while (m_used < size && !m_ended && !m_failed)
    {
        // A stream that has filled the bound without showing its end is refused, not cut short.
        if (m_used >= m_most)
        {
            Fail("inflates to " + std::to_string(m_most) + " bytes or more");
            break;
        }
        if (m_used == m_capacity)
        {
            const std::size_t grown = Pages(std::min(m_most, 2 * m_capacity));
            void* moved = ::mremap(m_base, m_capacity, grown, MREMAP_MAYMOVE);
            if (moved == MAP_FAILED)
            {
                Fail("cannot be inflated (no memory)");
                break;
            }
            m_base = static_cast<unsigned char*>(moved);
            m_capacity = grown;
            ::madvise(m_base, m_capacity, MADV_HUGEPAGE);
        }
        const std::uint64_t wanted = std::max<std::uint64_t>(size - m_used, kAhead);
        // Page rounding can make the mapping larger than the bound: with a bound of 5000 and
        // 4096-byte pages it has 8192 bytes, of which only 5000 may be filled.
        const std::size_t room = std::min(m_capacity, m_most) - m_used;
        // What is counted may grow by a megabyte at a time: a few megabytes deflated may inflate to
        // gigabytes.
        const std::uint64_t most = m_mayHold ? kCounted : kPiece;
        unsigned char* out = m_base + m_used;
        stream.next_out = out;
        // The piece limit also keeps the value within zlib's uInt. A walk asking for 8 bytes gets
        // up to 1 MiB inflated, and its next reads are served from that.
        stream.avail_out = static_cast<uInt>(std::min<std::uint64_t>({room, wanted, most}));
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = static_cast<std::size_t>(stream.next_out - out);
        m_used += produced;
        if (std::string why; produced > 0 && m_mayHold && !m_mayHold(m_used, why))
        {
            Fail("inflates to " + std::to_string(m_used) + " bytes or more, " + why);
            break;
        }
        // Input that ends before the stream does gives what came out, as the toolkit reads it.
        if (status == Z_STREAM_END || (status == Z_BUF_ERROR && stream.avail_in == 0))
        {
            inflateEnd(&stream);
            m_streamOpen = false;
            m_ended = true;
            break;
        }
        // Z_BUF_ERROR with input left only means that this piece's output room was used up; the
        // next turn offers more.
        if (status != Z_OK && status != Z_BUF_ERROR)
        {
            Fail(std::string("cannot be inflated (") + (stream.msg ? stream.msg : "corrupt data") + ")");
            break;
        }
        if (m_stopRequested && m_stopRequested())
            Fail(std::string());
    }
    return m_used;
}

std::size_t InflatingBytes::Read(std::uint64_t offset, unsigned char* out, std::size_t count)
{
    if (offset + count > m_used)
        InflateTo(offset + count);
    // After Finish the base is null, so streams still open on this object read nothing.
    if (m_failed || !m_base || offset >= m_used)
        return 0;
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_used - offset));
    std::memcpy(out, m_base + offset, part);
    return part;
}

std::unique_ptr<DcmInputStream> InflatingBytes::StreamAt(std::uint64_t offset)
{
    if (m_failed || offset >= m_most)
        return nullptr;
    return std::make_unique<InflatingStream>(*this, offset);
}

// Hands the mapping over without copying it; this object then holds nothing to unmap.
bool InflatingBytes::Finish(HeldFileBytes& inflated, std::string& error)
{
    InflateTo(std::numeric_limits<std::uint64_t>::max());
    if (m_failed || !m_base)
    {
        error = m_error;
        return false;
    }
    // The pages beyond the end go back at once.
    const std::size_t kept = Pages(std::max<std::size_t>(m_used, 1));
    if (kept < m_capacity)
    {
        ::munmap(m_base + kept, m_capacity - kept);
        m_capacity = kept;
    }
    // Copied for the deleter, which must unmap the trimmed length after m_capacity has been
    // cleared.
    const std::size_t capacity = m_capacity;
    inflated.data =
        std::shared_ptr<unsigned char>(m_base, [capacity](unsigned char* start) { ::munmap(start, capacity); });
    inflated.size = m_used;
    m_base = nullptr;
    m_capacity = 0;
    error.clear();
    return true;
}

std::unique_ptr<DcmInputStream> StreamOver(const HeldFileBytes& bytes, std::uint64_t offset)
{
    if (!bytes.data || offset > bytes.size)
        return nullptr;
    return std::make_unique<HeldBytesStream>(bytes, static_cast<std::size_t>(offset));
}

DcmInputStreamFactory* NewStreamFactory(const HeldFileBytes& bytes, std::size_t offset)
{
    // An offset past the end gives a factory of empty streams instead of none. The caller owns the
    // returned factory.
    return new HeldBytesFactory(bytes, std::min(offset, bytes.size));
}

} // namespace QevDatapackage
