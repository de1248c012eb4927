#pragma once

#include <cstdint>
#include <string>

namespace QevDatapackage
{

/// Registers the viewer's RLE decoder (RleDecoder) with the DICOM toolkit's codec list, in place
/// of the toolkit's own, so a whole object decodes as its frames apart do. The toolkit's call for
/// one frame is refused: the reader decodes frames apart itself, listing their fragments once.
/// Once per process, before the toolkit's RLE decoder would be registered; the toolkit's RLE
/// encoder may be registered beside it.
void RegisterRleDecoder();
/// Undoes RegisterRleDecoder.
void CleanupRleDecoder();

/// While one lives, what the viewer's RLE decoders meet on this thread is noted here, for the
/// reader's one line of a file: segments cut by their pad byte, and why the decoder of a whole
/// object gave up. Only this thread's: frames decoded on other threads are added by the thread
/// that handed them out (DecodeFramesFromOwnFragments).
class RleNotes
{
public:
    RleNotes();
    ~RleNotes();
    RleNotes(const RleNotes&) = delete;
    RleNotes& operator=(const RleNotes&) = delete;

    /// The innermost one on this thread; null when none.
    static RleNotes* Current();

    /// Segments that decoded to one byte more than their frame, that byte left out.
    std::uint64_t padded = 0;
    /// Why the decoder of a whole object gave up; empty when it did not.
    std::string problem;

private:
    RleNotes* m_outer;
};

} // namespace QevDatapackage
