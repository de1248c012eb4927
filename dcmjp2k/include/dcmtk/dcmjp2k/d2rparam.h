#pragma once

#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/ofstd/ofstring.h"

/// What one conversion to JPEG 2000 asks for: a rate or a frame size, lossless coding through
/// the lossy syntax, and a comment for the code stream.
class D2RepresentationParameter : public DcmRepresentationParameter
{
public:
    /// `rate`: compressed size as a fraction of the uncompressed size, used when 0 < rate <= 1;
    /// `targetFrameSize`: compressed bytes per frame, 0 for none (wins over the rate).
    explicit D2RepresentationParameter(double rate = 0.0, Uint32 targetFrameSize = 0,
                                       OFBool losslessProcess = OFTrue, const OFString& codeStreamComment = "");
    D2RepresentationParameter(const D2RepresentationParameter& other) = default;
    D2RepresentationParameter& operator=(const D2RepresentationParameter&) = delete;
    ~D2RepresentationParameter() override = default;

    DcmRepresentationParameter* clone() const override;
    const char* className() const override;
    OFBool operator==(const DcmRepresentationParameter& arg) const override;

    /// Appends the rate options to `text`: "mode=int" when lossless (the argument or the
    /// parameter's own flag), else "mode=real" with " rate=NB" or " rate=R" when asked.
    void appendRateOptions(OFBool lossless, OFString& text) const;

    double getRate() const { return rate_; }
    Uint32 getTargetFrameSize() const { return targetFrameSize_; }
    OFBool useLosslessProcess() const { return losslessProcess_; }
    const OFString& getCodeStreamComment() const { return codeStreamComment_; }

private:
    double rate_;
    Uint32 targetFrameSize_;
    OFBool losslessProcess_;
    OFString codeStreamComment_;
};
