/*
 * Keeps the rate request for one JPEG 2000 encoding and turns it into the mode and rate words of
 * an encoder option text. The constructor stores the request, and appendRateOptions adds to text
 * the caller has already begun. Comparing and cloning go through the DCMTK base class, so both
 * work on the whole set of stored values.
 */
#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmjp2k/d2rparam.h"

#include "dcmtk/ofstd/ofstd.h"

#include <cstdio>
#include <cstring>
#include <new>

D2RepresentationParameter::D2RepresentationParameter(double rate, Uint32 targetFrameSize, OFBool losslessProcess,
                                                     const OFString& codeStreamComment)
    : rate_(rate), targetFrameSize_(targetFrameSize), losslessProcess_(losslessProcess),
      codeStreamComment_(codeStreamComment)
{
}

DcmRepresentationParameter* D2RepresentationParameter::clone() const
{
    return new (std::nothrow) D2RepresentationParameter(*this);
}

const char* D2RepresentationParameter::className() const
{
    return "D2RepresentationParameter";
}

OFBool D2RepresentationParameter::operator==(const DcmRepresentationParameter& arg) const
{
    // The names must match before the cast below, which checks nothing itself.
    if (std::strcmp(arg.className(), className()) != 0)
        return OFFalse;
    const auto& other = static_cast<const D2RepresentationParameter&>(arg);
    return losslessProcess_ == other.losslessProcess_ && rate_ == other.rate_ &&
           targetFrameSize_ == other.targetFrameSize_ && codeStreamComment_ == other.codeStreamComment_;
}

void D2RepresentationParameter::appendRateOptions(OFBool lossless, OFString& text) const
{
    if (!text.empty())
        text += " ";
    // Either side can ask for lossless, and then rate and size are left out: a rate of 0.5 with a
    // lossless encoder gives just "mode=int".
    if (lossless || losslessProcess_)
    {
        text += "mode=int";
        return;
    }
    text += "mode=real";
    char buffer[64];
    // A byte size wins over a rate. With neither, or a rate outside 0 to 1 such as 1.5, the text
    // ends at "mode=real".
    if (targetFrameSize_ != 0)
    {
        std::snprintf(buffer, sizeof buffer, " rate=%luB", static_cast<unsigned long>(targetFrameSize_));
        text += buffer;
    }
    else if (rate_ > 0.0 && rate_ <= 1.0)
    {
        OFStandard::ftoa(buffer, sizeof buffer, rate_);
        text += " rate=";
        text += buffer;
    }
}
