/*
 * Puts the JPEG 2000 decoder into the global codec list and takes it out again, with one decoder
 * and one parameter object held in static members. registered_ makes a second registration do
 * nothing, so its arguments are ignored until cleanup has run.
 */
#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmjp2k/d2decode.h"

#include "dcmtk/dcmjp2k/d2codecd.h"
#include "dcmtk/dcmjp2k/d2cparam.h"

#include <new>

bool D2DecoderRegistration::registered_ = false;
D2JPEG2000Decoder* D2DecoderRegistration::decoder_ = nullptr;
D2CodecParameter* D2DecoderRegistration::parameter_ = nullptr;

void D2DecoderRegistration::registerCodecs(int uidCreation, int planarConfiguration, int decoderThreads)
{
    if (registered_)
        return;
    parameter_ = new (std::nothrow) D2CodecParameter(uidCreation, planarConfiguration, decoderThreads);
    // registered_ stays false here, so a later call can try again.
    if (parameter_ == nullptr)
        return;
    decoder_ = new (std::nothrow) D2JPEG2000Decoder();
    if (decoder_ != nullptr)
        (void)DcmCodecList::registerCodec(decoder_, nullptr, parameter_);
    registered_ = true;
}

void D2DecoderRegistration::cleanup()
{
    if (!registered_)
        return;
    // The list holds plain pointers, so the decoder must leave it before being deleted.
    if (decoder_ != nullptr)
        (void)DcmCodecList::deregisterCodec(decoder_);
    delete decoder_;
    delete parameter_;
    decoder_ = nullptr;
    parameter_ = nullptr;
    registered_ = false;
}
