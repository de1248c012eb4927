#pragma once

#include <zlib.h>

#include <fstream>
#include <vector>

namespace KastorinTest
{

/// Raw deflate (as the deflated transfer syntax has it) into a file, written as it comes: files of
/// gigabytes inflated are written without holding them. With Z_FULL_FLUSH every piece ends on a
/// byte boundary and refers to nothing before it, so the bytes of one flushed piece may be
/// written again and again.
class RawDeflater
{
public:
    explicit RawDeflater(std::ofstream& out, int level = Z_BEST_COMPRESSION) : m_out(out)
    {
        m_ready = deflateInit2(&m_stream, level, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~RawDeflater()
    {
        if (m_ready)
            deflateEnd(&m_stream);
    }
    RawDeflater(const RawDeflater&) = delete;
    RawDeflater& operator=(const RawDeflater&) = delete;

    /// The deflated bytes of `size` bytes at `input` up to `flush` (Z_NO_FLUSH keeps what the
    /// compressor holds for later; Z_FINISH ends the stream).
    std::vector<unsigned char> Piece(const unsigned char* input, std::size_t size, int flush = Z_FULL_FLUSH)
    {
        std::vector<unsigned char> output;
        if (!m_ready)
            return output;
        m_stream.next_in = const_cast<Bytef*>(input);
        m_stream.avail_in = static_cast<uInt>(size);
        unsigned char buffer[1 << 16];
        int status = Z_OK;
        do
        {
            m_stream.next_out = buffer;
            m_stream.avail_out = sizeof(buffer);
            status = deflate(&m_stream, flush);
            output.insert(output.end(), buffer, buffer + (sizeof(buffer) - m_stream.avail_out));
        } while (status == Z_OK && (m_stream.avail_in > 0 || m_stream.avail_out == 0));
        m_ready = status == Z_OK || status == Z_BUF_ERROR || status == Z_STREAM_END;
        return output;
    }
    std::vector<unsigned char> Piece(const std::vector<unsigned char>& input, int flush = Z_FULL_FLUSH)
    {
        return Piece(input.data(), input.size(), flush);
    }
    void Write(const std::vector<unsigned char>& bytes)
    {
        m_out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    /// Deflates `size` bytes and writes them, flushing nothing the compressor may keep.
    void Deflate(const unsigned char* input, std::size_t size) { Write(Piece(input, size, Z_NO_FLUSH)); }
    /// Ends the stream.
    void Finish() { Write(Piece(nullptr, 0, Z_FINISH)); }
    bool Good() const { return m_ready && m_out.good(); }

private:
    std::ofstream& m_out;
    z_stream m_stream{};
    bool m_ready = false;
};

} // namespace KastorinTest
