#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DcmInputStream;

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

/// The bytes of `bytes` before `offset`, then the raw deflate stream (a zlib stream with
/// `zlibHeader`) that starts there inflated, in `inflated`. The memory grows under the bytes
/// already written (moved, never copied), so they are written once. The inflated bytes end where
/// the stream or the input ends; false, with `error` saying why, when the stream is corrupt, the
/// whole would reach `most` bytes, memory fails, or (with `error` empty) `stopRequested` said stop.
bool InflateHeldBytes(const HeldFileBytes& bytes, std::size_t offset, bool zlibHeader, std::size_t most,
                      const std::function<bool()>& stopRequested, HeldFileBytes& inflated, std::string& error);

/// A stream over `bytes` from `offset` to their end; null when `offset` lies outside them. A value
/// it leaves for later is read from the same bytes.
std::unique_ptr<DcmInputStream> StreamOver(const HeldFileBytes& bytes, std::uint64_t offset);

/// An open file read in blocks as the streams over it ask, each block once: the walks, the meta
/// header and the dataset of a pre-read all read the file through one open, mostly with one read.
/// The streams must not outlive it; a value they leave for later is read again from the path.
class FileBlocks
{
public:
    /// `fd` stays the caller's; `size` is the file's size, `path` its name.
    FileBlocks(int fd, std::uint64_t size, std::string path);
    FileBlocks(const FileBlocks&) = delete;
    FileBlocks& operator=(const FileBlocks&) = delete;

    /// A stream from `offset` to the end of the file; null when `offset` lies beyond it.
    std::unique_ptr<DcmInputStream> StreamAt(std::uint64_t offset);
    /// Copies up to `count` bytes from `offset`; fewer at the end of the file or when it cannot be read.
    std::size_t Read(std::uint64_t offset, unsigned char* out, std::size_t count);
    std::uint64_t Size() const { return m_size; }
    const std::string& Path() const { return m_path; }

private:
    const std::vector<unsigned char>* Block(std::uint64_t index);

    int m_fd;
    std::uint64_t m_size;
    std::string m_path;
    std::map<std::uint64_t, std::vector<unsigned char>> m_blocks;
};

} // namespace QevDatapackage
