#pragma once

#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmdata/dcerror.h" // OFM_dcmjp2k, the module number the toolkit keeps for this codec
#include "dcmtk/ofstd/ofcond.h"
#include "dcmtk/oflog/oflog.h"

/// The module logger "dcmtk.dcmjp2k", made on first use (safe from any thread).
OFLogger D2GetLogger();

#define DCMJP2K_TRACE(msg) OFLOG_TRACE(D2GetLogger(), msg)
#define DCMJP2K_DEBUG(msg) OFLOG_DEBUG(D2GetLogger(), msg)
#define DCMJP2K_INFO(msg) OFLOG_INFO(D2GetLogger(), msg)
#define DCMJP2K_WARN(msg) OFLOG_WARN(D2GetLogger(), msg)
#define DCMJP2K_ERROR(msg) OFLOG_ERROR(D2GetLogger(), msg)
#define DCMJP2K_FATAL(msg) OFLOG_FATAL(D2GetLogger(), msg)

/// SOP Instance UID policy of the codec parameter (`uidCreation`). The decoder knows 0 (keep) and
/// 1 (new UID); the encoders 0 (new UID when lossy), 1 (always) and 2 (never).
enum D2UIDCreation
{
    D2UC_default = 0,
    D2UC_always = 1,
    D2UC_never = 2
};

/// Planar configuration of decompressed colour data (`planarConfiguration`).
enum D2PlanarConfiguration
{
    /// from the dataset, else as D2PC_auto
    D2PC_restore = 0,
    /// colour-by-plane for the few SOP classes and colour models that need it
    D2PC_auto = 1,
    D2PC_colorByPixel = 2,
    D2PC_colorByPlane = 3
};

extern const OFConditionConst EC_D2CodecError;
extern const OFConditionConst EC_D2ImageSizeMismatch;
extern const OFConditionConst EC_D2ColorModelMismatch;
extern const OFConditionConst EC_D2BitDepthMismatch;
extern const OFConditionConst EC_D2MatrixOperationError;
extern const OFConditionConst EC_D2UnsupportedColorModel;
extern const OFConditionConst EC_D2UnsupportedEncoding;
extern const OFConditionConst EC_D2UnsupportedBitDepth;
extern const OFConditionConst EC_D2BitDepthTooLargeForLossless;
/// A caller's buffer is smaller than the decompressed frame.
extern const OFConditionConst EC_D2UncompressedBufferTooSmall;
/// The frames' size, from the dataset's attributes, does not fit into one pixel data element.
extern const OFConditionConst EC_D2ImageTooLarge;
