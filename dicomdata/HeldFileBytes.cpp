/*
 * Reads a file into one block of arena memory and lets the toolkit parse it there through input
 * streams. StreamOver opens a stream on the block; when the toolkit postpones a value, newFactory
 * notes the position and create later opens another stream at it. Streams and factories each share
 * ownership of the block, so it lives until the last of them is gone.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/HeldFileBytes.h"

#include "dicomdata/PixelArena.h"

#include "dcmtk/dcmdata/dcistrmb.h"

#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace QevDatapackage
{

namespace
{

class HeldBytesStream : public DcmInputBufferStream
{
public:
    HeldBytesStream(HeldFileBytes bytes, std::size_t offset) : m_bytes(std::move(bytes)), m_offset(offset)
    {
        // Uses the member because the parameter has been moved from; an offset equal to the size
        // gives an empty buffer.
        setBuffer(m_bytes.data.get() + offset, static_cast<offile_off_t>(m_bytes.size - offset));
        // Tells the toolkit that no further buffer follows, so running out of bytes means the end
        // of the data, not a wait for more.
        setEos();
    }

    DcmInputStreamFactory* newFactory() const override;

private:
    HeldFileBytes m_bytes;
    std::size_t m_offset;
};

class HeldBytesFactory : public DcmInputStreamFactory
{
public:
    HeldBytesFactory(HeldFileBytes bytes, std::size_t offset) : m_bytes(std::move(bytes)), m_offset(offset) {}

    DcmInputStream* create() const override { return new HeldBytesStream(m_bytes, m_offset); }
    DcmInputStreamFactory* clone() const override { return new HeldBytesFactory(*this); }
    // Carries the toolkit's file stream tag, although create() opens a stream over memory.
    DcmInputStreamFactoryType ident() const override { return DFT_DcmInputFileStreamFactory; }

private:
    HeldFileBytes m_bytes;
    std::size_t m_offset;
};

DcmInputStreamFactory* HeldBytesStream::newFactory() const
{
    // tell() counts from where this stream began, so its own offset is added: begun at 132 and
    // 1000 bytes on, the factory starts at 1132.
    return new HeldBytesFactory(m_bytes, m_offset + static_cast<std::size_t>(tell()));
}

} // namespace

// Reads from the descriptor's current position, and sets `bytes` only once all have arrived, so a
// failure leaves it as it was.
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
        // One read may return less than asked for, hence the loop; an interrupted one is simply
        // repeated.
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

std::unique_ptr<DcmInputStream> StreamOver(const HeldFileBytes& bytes, std::uint64_t offset)
{
    // Compared in 64 bits before the offset is narrowed below.
    if (!bytes.data || offset > bytes.size)
        return nullptr;
    return std::make_unique<HeldBytesStream>(bytes, static_cast<std::size_t>(offset));
}

} // namespace QevDatapackage
