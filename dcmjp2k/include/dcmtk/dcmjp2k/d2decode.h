#pragma once

#include "dcmtk/config/osconfig.h"

#include "dcmtk/ofstd/oftypes.h"

class D2CodecParameter;
class D2JPEG2000Decoder;

/// Registers the JPEG 2000 decoder with the toolkit's codec list. Call registerCodecs and cleanup
/// on one thread, and cleanup only while no other thread decodes through the toolkit.
class D2DecoderRegistration
{
public:
    /// `uidCreation` 1 gives a decompressed main dataset a new SOP Instance UID (0 keeps it);
    /// `planarConfiguration` as D2PlanarConfiguration; `decoderThreads` as in D2CodecParameter.
    /// A second call while registered does nothing.
    static void registerCodecs(int uidCreation = 0, int planarConfiguration = 0, int decoderThreads = 0);
    /// Deregisters and frees the decoder; nothing when not registered.
    static void cleanup();
    static bool isRegistered() { return registered_; }

private:
    static bool registered_;
    static D2JPEG2000Decoder* decoder_;
    static D2CodecParameter* parameter_;
};
