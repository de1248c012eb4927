#include "dicomdata/Jpeg2000CodecRegistration.h"

namespace QevDatapackage {

// The JPEG 2000 codec library (dcmjp2k) has no codec yet, so there is nothing to register and
// JPEG 2000 files convert to nothing (they load without pixel data). Once it has one, this
// initialises its engine and, only when that succeeded, registers its decoder with the settings
// (0, 0) and its encoders with their fixed default settings; the cleanup undoes both in the
// order decoder, encoder, engine.
bool RegisterJpeg2000Codecs()
{
    return false;
}

void CleanupJpeg2000Codecs()
{
}

} // namespace QevDatapackage
