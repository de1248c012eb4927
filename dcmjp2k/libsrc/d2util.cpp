/*
 * Supplies the logger and the error conditions that the JPEG 2000 codec reports with. The
 * conditions are constants made once here, and the logger is made on the first call of its getter.
 */
#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmjp2k/d2util.h"

OFLogger D2GetLogger()
{
    // A function-local static, so that the first use from either loader thread makes it safely.
    static OFLogger logger = OFLog::getLogger("dcmtk.dcmjp2k");
    // The copy is a light handle to the same underlying logger, so settings made for
    // "dcmtk.dcmjp2k" apply to it.
    return logger;
}

// Module and number together identify a condition. The numbers 1 to 11 are taken here, so a new
// condition needs another one; the text is only for people.
makeOFConditionConst(EC_D2CodecError, OFM_dcmjp2k, 1, OF_error, "JPEG 2000 codec error");
makeOFConditionConst(EC_D2ImageSizeMismatch, OFM_dcmjp2k, 2, OF_error,
                     "Mismatch between DICOM and JPEG 2000 image width/height");
makeOFConditionConst(EC_D2ColorModelMismatch, OFM_dcmjp2k, 3, OF_error,
                     "Mismatch between DICOM and JPEG 2000 color model");
makeOFConditionConst(EC_D2BitDepthMismatch, OFM_dcmjp2k, 4, OF_error,
                     "Mismatch between DICOM and JPEG 2000 image bit depth");
makeOFConditionConst(EC_D2MatrixOperationError, OFM_dcmjp2k, 5, OF_error, "JPEG 2000 matrix operation error");
makeOFConditionConst(EC_D2UnsupportedColorModel, OFM_dcmjp2k, 6, OF_error, "Unsupported JPEG 2000 color model");
makeOFConditionConst(EC_D2UnsupportedEncoding, OFM_dcmjp2k, 7, OF_error, "Unsupported JPEG 2000 encoding");
makeOFConditionConst(EC_D2UnsupportedBitDepth, OFM_dcmjp2k, 8, OF_error,
                     "Unsupported bit depth in JPEG 2000 transfer syntax");
makeOFConditionConst(EC_D2BitDepthTooLargeForLossless, OFM_dcmjp2k, 9, OF_error,
                     "Bit depth too large for lossless JPEG 2000 compression");
makeOFConditionConst(EC_D2UncompressedBufferTooSmall, OFM_dcmjp2k, 10, OF_error,
                     "Buffer too small for the decompressed JPEG 2000 frame");
makeOFConditionConst(EC_D2ImageTooLarge, OFM_dcmjp2k, 11, OF_error,
                     "JPEG 2000 image too large for one pixel data element");
