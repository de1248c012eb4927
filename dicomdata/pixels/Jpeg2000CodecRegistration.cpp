#include "dcmtk/config/osconfig.h"

#include "dicomdata/pixels/Jpeg2000CodecRegistration.h"

#include "dcmtk/dcmjp2k/d2decode.h"
#include "dcmtk/dcmjp2k/d2encode.h"
#include "dcmtk/dcmjp2k/d2lib.h"

namespace QevDatapackage {

bool RegisterJpeg2000Codecs()
{
    // Without a usable engine neither codec is registered; JPEG 2000 files then load without
    // pixel data, as any compression without a decoder does.
    if (D2JPEG2000Library::initialize().bad())
        return false;
    D2DecoderRegistration::registerCodecs(0, 0);
    // The encoders are registered as the toolkit's own are, with their default settings; the
    // viewer itself never compresses.
    const OFList<double> noLayerRates;
    D2EncoderRegistration::registerCodecs(noLayerRates, 0, 0, 0, 0, 0, 0, 6, 6, 15, 15, OFFalse, OFFalse, OFFalse,
                                          OFFalse, 0, 6, 2, OFFalse, OFFalse, OFFalse, OFFalse, OFTrue, OFFalse, OFTrue,
                                          1, 16, 0, 0, 0.0, 0.0, 0, 0, 0, 0, OFTrue, OFFalse, 0, OFTrue, 0, OFFalse,
                                          OFFalse, OFFalse);
    return D2DecoderRegistration::isRegistered() && D2EncoderRegistration::isRegistered();
}

void CleanupJpeg2000Codecs()
{
    D2DecoderRegistration::cleanup();
    D2EncoderRegistration::cleanup();
    D2JPEG2000Library::cleanup();
}

} // namespace QevDatapackage
