/*
 * Refuses to start with an OpenJPEG library that is too old or from another major line, judging by
 * the version it reports at run time.
 */
#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmjp2k/d2lib.h"

#include "dcmtk/dcmjp2k/d2util.h"

#include <openjpeg.h>

#include <cstdio>

OFCondition D2JPEG2000Library::initialize()
{
    return checkEngineVersion(opj_version());
}

OFCondition D2JPEG2000Library::checkEngineVersion(const char* version)
{
    // Both numbers must be readable: "2.5.3" yields 2 and 5, while "2" alone is refused.
    int major = 0;
    int minor = 0;
    // The stream callbacks rely on 2.5's read-ahead and its strict mode for truncated streams.
    if (version == nullptr || std::sscanf(version, "%d.%d", &major, &minor) != 2 || major != 2 || minor < 5)
    {
        DCMJP2K_ERROR("OpenJPEG " << (version ? version : "(unknown)")
                                  << " is not supported; JPEG 2000 needs OpenJPEG 2.5 or later in the 2.x line");
        return EC_D2CodecError;
    }
    return EC_Normal;
}

void D2JPEG2000Library::cleanup()
{
}
