#pragma once

#include "dcmtk/config/osconfig.h"

#include "dcmtk/ofstd/ofcond.h"

/// Start and end of the JPEG 2000 engine (OpenJPEG) for the codecs of this module.
class D2JPEG2000Library
{
public:
    /// Checks that the engine loaded at run time is one the codecs work with (OpenJPEG 2.5 or
    /// later); EC_D2CodecError otherwise. The engine keeps no process-wide state to set up.
    static OFCondition initialize();
    /// The check of initialize on a version text such as "2.5.0".
    static OFCondition checkEngineVersion(const char* version);
    /// Nothing to release: the engine keeps no process-wide state.
    static void cleanup();
};
