#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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

/// A stream over `bytes` from `offset` to their end; null when `offset` lies outside them. A value
/// it leaves for later is read from the same bytes.
std::unique_ptr<DcmInputStream> StreamOver(const HeldFileBytes& bytes, std::uint64_t offset);

} // namespace QevDatapackage
