// How the fuzz targets over DICOM reading meet allocations: linked into each of them.
#include <cstddef>
#include <new>

// A declared length is checked against the input before the toolkit reserves it (the reading
// code does that for the viewer too). What a decoder reserves for the image it decompresses follows
// Rows, Columns, Samples and Frames, which a mutation can make huge: refuse that beyond 256 MB like
// a full machine, which the decoders report as a failure.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=256";
}

// The sanitizer's own new and new[] abort where they cannot allocate instead of throwing: a decoder
// that reserves with new[] (the toolkit's RLE decoder does) would end the run where the viewer gets
// std::bad_alloc, or address space it never fills, and goes on to refuse the image. These throw;
// the sanitizer's no-throw forms allocate, so that each delete still meets its own kind of new.
void* operator new(std::size_t size)
{
    if (void* memory = ::operator new(size, std::nothrow))
        return memory;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    if (void* memory = ::operator new[](size, std::nothrow))
        return memory;
    throw std::bad_alloc();
}
