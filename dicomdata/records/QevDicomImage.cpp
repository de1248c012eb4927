/*
 * Builds the record of one frame of a DICOM object and hands out records for its other frames. The
 * first record reads the whole dataset through ReadAttributes_i; further ones come from GetFrame,
 * copy what all frames have in common and run only ReadFrameAttributes_i. The records of an object
 * share one QevDicomImageFrames, which holds the parsed frame values, the pixel layout and a table
 * of weak references to the records made so far. That table is guarded by the mutex beside it. The
 * getters return what construction stored.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomImagePixels.h"

#include "dicomdata/records/FrameValues.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "foundation/StringUtility.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace QevDatapackage
{

using VornDicomArithmetic::Matrix3x3;
using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Vector3D;
using VornDicomCommon::SplitString;

namespace
{

// Reads into a local first because the index empties its output on failure; `out` then keeps its
// earlier value, such as a member's default.
bool FirstValue(const ElementIndex& elements, const DcmTagKey& tag, std::string& out)
{
    std::string value;
    if (!elements.GetOFString(tag, value))
        return false;
    out = std::move(value);
    return true;
}

bool AllValues(const ElementIndex& elements, const DcmTagKey& tag, std::string& out)
{
    std::string value;
    if (!elements.GetOFStringArray(tag, value))
        return false;
    out = std::move(value);
    return true;
}

} // namespace

// Makes the first record of an object and the state its siblings will share. `frameValues` may be
// null, in which case the table is read from the dataset here. The instance number starts as the
// frame's 1-based number and may be replaced while reading.
QevDicomImage::QevDicomImage(std::shared_ptr<DcmDataset> dataset, std::shared_ptr<QevDicomPreINFO> header,
                             const int& frameIndex, SeparatePixels pixels,
                             std::shared_ptr<const FrameValueTable> frameValues)
    : m_frameIndex(frameIndex),
      m_instanceNumber(frameIndex + 1),
      m_preInfo(std::move(header)),
      m_dataset(std::move(dataset)),
      m_separatePixels(std::move(pixels)),
      m_frames(std::make_shared<QevDicomImageFrames>())
{
    m_rowDirection = Vector3D(1.0, 0.0, 0.0);
    m_columnDirection = Vector3D(0.0, 1.0, 0.0);
    m_frames->values = std::move(frameValues);
    ReadAttributes_i();
}

// Shares the header, dataset and frame state of `sibling` and copies its object-wide attributes
// instead of reading them again. The instance number is the frame's 1-based number.
QevDicomImage::QevDicomImage(const QevDicomImage& sibling, int frameIndex, SiblingKey)
    : m_frameIndex(frameIndex),
      m_instanceNumber(frameIndex + 1),
      m_preInfo(sibling.m_preInfo),
      m_dataset(sibling.m_dataset),
      m_separatePixels(sibling.m_separatePixels),
      m_frames(sibling.m_frames)
{
    m_rowDirection = Vector3D(1.0, 0.0, 0.0);
    m_columnDirection = Vector3D(0.0, 1.0, 0.0);
    // What the attribute reading gives every frame of the object alike.
    m_series = sibling.m_series;
    // An object-wide member that ReadAttributes_i fills has to be copied in this list as well, or
    // it would keep its default in every frame but the first record's.
    m_bodyPartExamined = sibling.m_bodyPartExamined;
    m_patientID = sibling.m_patientID;
    m_patientName = sibling.m_patientName;
    m_patientSex = sibling.m_patientSex;
    m_patientBirthDate = sibling.m_patientBirthDate;
    m_identity = sibling.m_identity;
    m_studyInstanceUID = sibling.m_studyInstanceUID;
    m_studyDescription = sibling.m_studyDescription;
    m_studyDate = sibling.m_studyDate;
    m_studyTime = sibling.m_studyTime;
    m_seriesDate = sibling.m_seriesDate;
    m_seriesTime = sibling.m_seriesTime;
    m_seriesDescription = sibling.m_seriesDescription;
    m_seriesInstanceUID = sibling.m_seriesInstanceUID;
    m_frameOfReferenceUID = sibling.m_frameOfReferenceUID;
    m_modality = sibling.m_modality;
    m_seriesNumber = sibling.m_seriesNumber;
    m_convert = sibling.m_convert;
    m_specificCharacterSet = sibling.m_specificCharacterSet;
    m_sopClassUID = sibling.m_sopClassUID;
    m_sopInstanceUID = sibling.m_sopInstanceUID;
    m_numberOfFrames = sibling.m_numberOfFrames;
    m_rows = sibling.m_rows;
    m_columns = sibling.m_columns;
    // May be a reason that belongs to the sibling's own frame; ReadFrameAttributes_i clears or
    // replaces it where reasons are kept frame by frame.
    m_pixelProblem = sibling.m_pixelProblem;
    m_holdsPixelData = sibling.m_holdsPixelData;
    m_photometricInterpretation = sibling.m_photometricInterpretation;
    m_imageType = sibling.m_imageType;
    m_overlayPlane = sibling.m_overlayPlane;
    // Comes after the copies because it depends on them, for example on the number of frames, the
    // rows and columns and the pixel problem.
    ReadFrameAttributes_i();
}

QevDicomImage::~QevDicomImage()
{
    if (!m_frames)
        return;
    // The entry of a record that is gone would keep its control block.
    std::lock_guard<std::mutex> lock(m_frames->mutex);
    const auto entry = m_frames->made.find(m_frameIndex);
    // Another thread may have made a new record for this frame after the last reference to this
    // one went. The entry then refers to that living record and must stay.
    if (entry != m_frames->made.end() && entry->second.expired())
        m_frames->made.erase(entry);
}

// Fills the object-wide members first and the frame's own last. The order matters: the overlay
// takes its default size from m_rows and m_columns, and both the instance number and the frame
// step look at m_numberOfFrames. Without a dataset every member keeps its default.
void QevDicomImage::ReadAttributes_i()
{
    if (!m_dataset)
        return;
    // Every attribute is found in the table's index of the dataset, made in one pass.
    QevDicomImageFrames& shared = *m_frames;
    if (!shared.values)
        shared.values = ReadFrameValueTable(*m_dataset);
    const ElementIndex& elements = shared.values->topLevel;
    ReadIdentity_i(elements);
    ReadPixelModule_i(elements);
    ReadOverlay_i(elements);

    // A single frame's instance number is its own.
    Sint32 number = 0;
    // In an object of two or more frames the number belongs to the whole object, so each record
    // keeps its frame index + 1.
    if (m_numberOfFrames < 2 && elements.GetSint32(DCM_InstanceNumber, number))
        m_instanceNumber = number;

    ReadPixelAttributes_i(elements);
    ReadFrameAttributes_i();
}

// Copies the texts and numbers that identify patient, study, series and object. An absent element
// leaves its member as it was.
void QevDicomImage::ReadIdentity_i(const ElementIndex& elements)
{
    std::string text;
    // Only the first value decides whether texts are UTF-8. An empty first value with code
    // extensions behind it ("\ISO 2022 IR 87") is present too.
    if (AllValues(elements, DCM_SpecificCharacterSet, m_specificCharacterSet) && !m_specificCharacterSet.empty())
    {
        // Given "ISO 2022 IR 6\ISO_IR 192", `text` is only the first value and m_convert becomes
        // false, although the full list names UTF-8 too.
        FirstValue(elements, DCM_SpecificCharacterSet, text);
        m_convert = text.find("ISO_IR 192") != std::string::npos;
    }

    FirstValue(elements, DCM_PatientID, m_patientID);
    if (FirstValue(elements, DCM_PatientName, text))
        m_patientName = ToUtf8_i(text);
    FirstValue(elements, DCM_PatientSex, m_patientSex);
    FirstValue(elements, DCM_PatientBirthDate, m_patientBirthDate);
    auto identity = std::make_shared<PatientIdentity>();
    // The identity holds the converted ID, whereas m_patientID keeps the text as stored.
    identity->patientId = ToUtf8_i(m_patientID);
    identity->patientName = m_patientName;
    if (AllValues(elements, DCM_RETIRED_OtherPatientIDs, text))
        identity->otherPatientIds = ToUtf8_i(text);
    if (AllValues(elements, DCM_OtherPatientNames, text))
        identity->otherPatientNames = ToUtf8_i(text);
    if (FirstValue(elements, DCM_AccessionNumber, text))
        identity->accessionNumber = ToUtf8_i(text);
    identity->birthDate = m_patientBirthDate;
    // Published only when complete; sibling records copy this pointer and so share one identity.
    m_identity = std::move(identity);
    FirstValue(elements, DCM_StudyInstanceUID, m_studyInstanceUID);
    if (FirstValue(elements, DCM_StudyDescription, text))
        m_studyDescription = ToUtf8_i(text);
    FirstValue(elements, DCM_StudyDate, m_studyDate);
    FirstValue(elements, DCM_SeriesDate, m_seriesDate);
    FirstValue(elements, DCM_StudyTime, m_studyTime);
    FirstValue(elements, DCM_SeriesTime, m_seriesTime);
    FirstValue(elements, DCM_SeriesInstanceUID, m_seriesInstanceUID);
    if (FirstValue(elements, DCM_SeriesDescription, text))
        m_seriesDescription = ToUtf8_i(text);
    FirstValue(elements, DCM_Modality, m_modality);

    Sint32 number = 0;
    if (elements.GetSint32(DCM_SeriesNumber, number))
        m_seriesNumber = number;
    FirstValue(elements, DCM_SOPInstanceUID, m_sopInstanceUID);
    FirstValue(elements, DCM_SOPClassUID, m_sopClassUID);
    FirstValue(elements, DCM_PhotometricInterpretation, m_photometricInterpretation);
    AllValues(elements, DCM_ImageType, m_imageType);
    // Kept as the file states it, 0 or negative included; the code here only tells 2 or more from
    // less.
    if (elements.GetSint32(DCM_NumberOfFrames, number))
        m_numberOfFrames = number;
    FirstValue(elements, DCM_FrameOfReferenceUID, m_frameOfReferenceUID);
    FirstValue(elements, DCM_BodyPartExamined, m_bodyPartExamined);
}

// Reads size, origin and bits of the overlay, each independently of the others: whatever is absent
// keeps its default, and the size defaults to the image's own.
void QevDicomImage::ReadOverlay_i(const ElementIndex& elements)
{
    m_overlayPlane.rows = m_rows;
    m_overlayPlane.columns = m_columns;
    Uint16 value16 = 0;
    if (elements.GetUint16(DcmTagKey(0x6000, 0x0010), value16))
        m_overlayPlane.rows = value16;
    if (elements.GetUint16(DcmTagKey(0x6000, 0x0011), value16))
        m_overlayPlane.columns = value16;

    // Origin: row first, then column.
    std::string text;
    if (AllValues(elements, DcmTagKey(0x6000, 0x0050), text))
    {
        const std::vector<std::string> tokens = SplitString(text, "\\");
        if (tokens.size() == 2)
        {
            // "5\10" means row 5, column 10. A part that is not a number becomes 0, and with any
            // count of parts but two the origin stays 1, 1.
            m_overlayPlane.originRow = std::atoi(tokens[0].c_str());
            m_overlayPlane.originColumn = std::atoi(tokens[1].c_str());
        }
    }

    if (DcmElement* element = elements.Find(DcmTagKey(0x6000, 0x3000)))
    {
        Uint32 length = 0;
        const unsigned char* bytes = ElementBytes(element, length);
        if (bytes)
        {
            // Points into the element's own bytes without a copy, so that all frames can share
            // them.
            m_overlayPlane.data = bytes;
            m_overlayPlane.dataLength = length;
            m_overlayPlane.present = std::any_of(bytes, bytes + length, [](unsigned char b) { return b != 0; });
        }
    }
}

// Derives what differs between frames: where the pixels start, why they may be missing, geometry,
// rescale and window. Both constructors end here. It must not lock the shared mutex, since
// GetFrame already holds it while it constructs a sibling, and locking it twice on one thread is
// not allowed.
void QevDicomImage::ReadFrameAttributes_i()
{
    const QevDicomImageFrames& frames = *m_frames;
    m_samplesPerPixel = frames.samplesPerPixel;
    m_bitsAllocated = frames.bitsAllocated;
    m_pixelRepresentation = frames.pixelRepresentation;
    // Still the start of the whole pixel value; it is moved to this frame below once the frame is
    // known to be there.
    m_pixelData = frames.pixels;
    if (m_numberOfFrames >= 2)
    {
        // A frame the value does not hold has no pixels: the size check above covers frames
        // 0 to Number of Frames - 1 only.
        if ((m_frameIndex < 0 || m_frameIndex >= m_numberOfFrames) && m_pixelData)
        {
            m_pixelData = nullptr;
            m_pixelProblem = "Frame " + std::to_string(m_frameIndex + 1) + " is beyond the pixel data";
        }
        // Of a file that ends inside its pixel data, the frames before the one it ends in have them.
        if (m_pixelData && frames.endsInPixels)
        {
            // With 3 whole frames, indices 0 to 2 keep their pixels and index 3 gets the file-end
            // reason. The reason is cleared for whole frames because it may have been copied from
            // a sibling that lacks its pixels.
            const bool whole = static_cast<std::uint64_t>(m_frameIndex) < frames.wholeFrames;
            m_pixelData = whole ? m_pixelData : nullptr;
            m_pixelProblem = whole ? std::string() : frames.fileEnd;
        }
        if (m_pixelData)
            m_pixelData += static_cast<std::uint64_t>(m_frameIndex) * frames.frameBytes;
    }
    // A frame that did not decode among frames that did says why itself; the object has no reason
    // of its own then (a record made from that frame's brings its reason along).
    if (m_pixelData && m_separatePixels.frameProblems)
    {
        m_pixelProblem.clear();
        const auto problem = m_separatePixels.frameProblems->find(static_cast<std::uint64_t>(m_frameIndex));
        if (problem != m_separatePixels.frameProblems->end())
        {
            m_pixelData = nullptr;
            m_pixelProblem = problem->second;
        }
    }
    if (m_pixelData)
        PrepareColour_i(frames.subsampled);

    // The dataset's values, else the functional groups' of this frame.
    static const FrameValues kNoValues;
    const FrameValues& values = frames.values ? frames.values->Of(m_frameIndex) : kNoValues;
    ApplyGeometry_i(values);
    // The rescale comes before the fallback window, which is expressed in rescaled units, and the
    // fallback comes last because it needs the smallest and largest values.
    const bool windowAccepted = ApplyRescaleAndWindow_i(values);
    ReadStoredValues_i();
    if (!windowAccepted)
        WindowFromValueRange_i();
}

// Takes over the frame's spacing, position and orientation and builds two matrices from them:
// pixel to patient coordinates, and pixel to a centred image plane scaled by the longer side.
void QevDicomImage::ApplyGeometry_i(const FrameValues& values)
{
    if (values.hasPixelSpacing)
    {
        m_hasPixelSpacing = true;
        m_rowSpacing = values.rowSpacing;
        m_columnSpacing = values.columnSpacing;
    }
    if (values.hasPosition)
        m_imagePosition = values.position;
    if (values.hasOrientation)
    {
        m_rowDirection = values.rowDirection;
        m_columnDirection = values.columnDirection;
        m_hasImageOrientation = true;
    }
    // Also makes directions from the file unit length, so that the spacing alone sets the length
    // of a step in the matrix.
    m_rowDirection.Normalize();
    m_columnDirection.Normalize();

    // A spacing that is zero, negative or absurd would make the matrices singular or non-finite;
    // they then use 1 mm for both (the stored spacing keeps what the file says).
    double rowSpacing = m_rowSpacing;
    double columnSpacing = m_columnSpacing;
    // Written as a negated "all in range" so that a NaN would fail it too. One bad spacing
    // replaces both, which keeps the pixels square.
    if (!(rowSpacing >= 1e-7 && columnSpacing >= 1e-7 && rowSpacing <= 1e6 && columnSpacing <= 1e6))
        rowSpacing = columnSpacing = 1.0;
    Vector3D normal = m_rowDirection.CrossProduct(m_columnDirection);
    normal.Normalize();
    // Moving one column to the right goes along the row direction by the column spacing, hence the
    // crossed names.
    const Vector3D column0 = m_rowDirection * columnSpacing;
    const Vector3D column1 = m_columnDirection * rowSpacing;
    // Each group of four is the image of one axis, the last one the origin. With row spacing 0.5,
    // column spacing 0.25, default directions and position (-100, -50, 20), column 4 of row 2
    // lands at (-100 + 4 x 0.25, -50 + 2 x 0.5, 20) = (-99, -49, 20).
    double* p = m_pixelToPatient.m;
    p[0] = column0.x; p[1] = column0.y; p[2] = column0.z; p[3] = 0.0;
    p[4] = column1.x; p[5] = column1.y; p[6] = column1.z; p[7] = 0.0;
    p[8] = normal.x; p[9] = normal.y; p[10] = normal.z; p[11] = 0.0;
    p[12] = m_imagePosition.x; p[13] = m_imagePosition.y; p[14] = m_imagePosition.z; p[15] = 1.0;

    // At least 1, so that the longer side is above zero and can be divided by even when the image
    // has no size.
    const double columns = std::max(1, m_columns);
    const double rows = std::max(1, m_rows);
    const double width = columns * columnSpacing;
    const double height = rows * rowSpacing;
    const double m = width > height ? width : height;
    const double sx = columnSpacing / m;
    const double sy = rowSpacing / m;
    // Shifts the middle of the pixel grid to 0. For 512 columns and 256 rows at spacing 1, tx is
    // -255.5 and the longer side 512, so columns 0 to 511 map to about -0.499 to 0.499, and rows 0
    // to 255 to about -0.249 to 0.249.
    const double tx = (1.0 - columns) / 2.0;
    const double ty = (1.0 - rows) / 2.0;
    m_imageMatrix = Matrix3x3();
    m_imageMatrix.m[0] = sx;
    m_imageMatrix.m[4] = sy;
    m_imageMatrix.m[6] = sx * tx;
    m_imageMatrix.m[7] = sy * ty;
}

// Stores the frame's window, slope and intercept where present. The result tells the caller
// whether the window is usable.
bool QevDicomImage::ApplyRescaleAndWindow_i(const FrameValues& values)
{
    bool windowAccepted = false;
    if (values.hasWindow)
    {
        m_defaultWindowWidth = values.windowWidth;
        m_defaultWindowCenter = values.windowCenter;
        // A width of 1 or less is stored but not accepted, and the caller then overwrites both
        // width and centre from the value range.
        windowAccepted = values.windowWidth > 1.0;
    }
    if (values.hasSlope)
        m_rescaleSlope = values.slope;
    if (values.hasIntercept)
        m_rescaleIntercept = values.intercept;
    return windowAccepted;
}

// Makes a window that spans the stored values, converted by slope and intercept. For values -1024
// to 3071 with slope 1 and intercept -1024, the middle 1023.5 rounds to 1024, giving centre 0 and
// width 4095.
void QevDicomImage::WindowFromValueRange_i()
{
    const double middle = (m_maxValue + m_minValue) / 2.0;
    // Halves round away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3.
    const double rounded = middle >= 0.0 ? std::trunc(middle + 0.5) : std::trunc(middle - 0.5);
    const double n = std::clamp(rounded, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    m_defaultWindowCenter = n * m_rescaleSlope + m_rescaleIntercept;
    m_defaultWindowWidth = (m_maxValue - m_minValue) * m_rescaleSlope;
}

std::string QevDicomImage::GetModality() const { return m_modality; }
const unsigned char* QevDicomImage::GetPixelData() const { return m_pixelData; }

bool QevDicomImage::IsGeometryValid() const
{
    // Stricter than the matrices: one spacing below 1e-5 is enough to fail, and so is a file
    // without spacing, even though the matrices then still work with 1 mm.
    return m_hasPixelSpacing && !(m_rowSpacing < 1e-5) && !(m_columnSpacing < 1e-5);
}

bool QevDicomImage::IsInverted() const
{
    const bool inverted = m_modality == "PT" || m_photometricInterpretation == "MONOCHROME1";
    // The image type has the last word: this marker anywhere in it switches the inversion off for
    // both cases.
    return inverted && m_imageType.find("EFILM") == std::string::npos;
}

std::string QevDicomImage::GetPatientID() const { return m_patientID; }
std::string QevDicomImage::GetPatientName() const { return m_patientName; }
std::string QevDicomImage::GetPatientSex() const { return m_patientSex; }
std::string QevDicomImage::GetPatientBirthDate() const { return m_patientBirthDate; }
std::string QevDicomImage::GetStudyInstanceUID() const { return m_studyInstanceUID; }
std::string QevDicomImage::GetStudyDescription() const { return m_studyDescription; }
std::string QevDicomImage::GetStudyDate() const { return m_studyDate; }
std::string QevDicomImage::GetStudyTime() const { return m_studyTime; }
std::string QevDicomImage::GetSeriesDate() const { return m_seriesDate; }
std::string QevDicomImage::GetSeriesTime() const { return m_seriesTime; }
std::string QevDicomImage::GetSeriesDescription() const { return m_seriesDescription; }
std::string QevDicomImage::GetSeriesInstanceUID() const { return m_seriesInstanceUID; }
std::string QevDicomImage::GetFrameOfReferenceUID() const { return m_frameOfReferenceUID; }
std::string QevDicomImage::GetSOPClassUID() const { return m_sopClassUID; }
std::string QevDicomImage::GetSOPInstanceUID() const { return m_sopInstanceUID; }
std::string QevDicomImage::GetPhotometricInterpretation() const { return m_photometricInterpretation; }
std::string QevDicomImage::GetImageType() const { return m_imageType; }

Vector3D QevDicomImage::GetImagePosition() const { return m_imagePosition; }

void QevDicomImage::GetImageOrientation(Vector3D& rowDirection, Vector3D& columnDirection) const
{
    rowDirection = m_rowDirection;
    columnDirection = m_columnDirection;
}

bool QevDicomImage::HasImageOrientation() const { return m_hasImageOrientation; }

void QevDicomImage::GetPixelSpacing(double& rowSpacing, double& columnSpacing) const
{
    rowSpacing = m_rowSpacing;
    columnSpacing = m_columnSpacing;
}

bool QevDicomImage::HasPixelSpacing() const { return m_hasPixelSpacing; }
int QevDicomImage::GetRows() const { return m_rows; }
int QevDicomImage::GetColumns() const { return m_columns; }
int QevDicomImage::GetInstanceNumber() const { return m_instanceNumber; }
int QevDicomImage::GetNumberOfFrames() const { return m_numberOfFrames; }
int QevDicomImage::GetSeriesNumber() const { return m_seriesNumber; }
int QevDicomImage::GetFrameIndex() const { return m_frameIndex; }
const OverlayPlane& QevDicomImage::GetOverlayPlane() const { return m_overlayPlane; }
Matrix4x4 QevDicomImage::GetPixelToPatientMatrix() const { return m_pixelToPatient; }
Matrix3x3 QevDicomImage::GetImageMatrix() const { return m_imageMatrix; }

// Bundles copies, so the result stays valid after the record is gone. When hasOrientation is
// false, the directions are the default axes and not the file's.
VornDicomArithmetic::ImagePlaneGeometry QevDicomImage::GetPlaneGeometry() const
{
    VornDicomArithmetic::ImagePlaneGeometry plane;
    plane.hasOrientation = m_hasImageOrientation;
    plane.rowDirection = m_rowDirection;
    plane.columnDirection = m_columnDirection;
    plane.position = GetImagePosition();
    plane.pixelToPatient = m_pixelToPatient;
    plane.rows = m_rows;
    plane.columns = m_columns;
    return plane;
}
std::shared_ptr<DcmDataset> QevDicomImage::GetDataset() const { return m_dataset; }
// A borrowed pointer, owned by the shared frame state; it may be null and must not outlive the
// records.
const FrameValueTable* QevDicomImage::FrameValues_i() const
{
    return m_frames ? m_frames->values.get() : nullptr;
}

std::shared_ptr<const ElementIndex> QevDicomImage::GetElementIndex() const
{
    if (!m_frames || !m_frames->values)
        return nullptr;
    // Points at the index inside the table but shares ownership of the whole table. The dataset is
    // not kept alive by it, so the caller also has to hold the image or the dataset while using
    // the elements.
    return std::shared_ptr<const ElementIndex>(m_frames->values, &m_frames->values->topLevel);
}
std::shared_ptr<QevDicomPreINFO> QevDicomImage::GetPreInfo() const { return m_preInfo; }
int QevDicomImage::GetFrameCount() const
{
    return m_frames ? m_frames->count : 1;
}
std::shared_ptr<QevDicomImage> QevDicomImage::GetNextFrame() const
{
    // Null after the last frame, as GetFrame refuses an index equal to the count.
    return GetFrame(m_frameIndex + 1);
}

// Returns the one living record of a frame, making it when there is none. The table holds weak
// references only, so a record lives as long as a caller keeps it and is made anew when asked for
// later.
std::shared_ptr<QevDicomImage> QevDicomImage::GetFrame(int frameIndex) const
{
    if (!m_frames || frameIndex < 0 || frameIndex >= m_frames->count)
        return nullptr;
    // Released after the lock: the last reference to a record must not go while it is held.
    const std::shared_ptr<QevDicomImage> self =
        std::static_pointer_cast<QevDicomImage>(std::const_pointer_cast<QevDicomImageBase>(weak_from_this().lock()));
    // Needs no lock, as the table is not touched.
    if (self && frameIndex == m_frameIndex)
        return self;
    std::shared_ptr<QevDicomImage> record;
    {
        // Held across both lookup and creation, so that two threads asking for the same frame get
        // the same record.
        std::lock_guard<std::mutex> lock(m_frames->mutex);
        auto& made = m_frames->made;
        if (self)
        {
            // A record that is alive stays the one of its frame.
            std::weak_ptr<QevDicomImage>& own = made[m_frameIndex];
            // The first record of an object was not made here and so is not in the table yet.
            // Without this entry, a sibling asked for that frame would make a second record of it.
            if (own.expired())
                own = self;
        }
        std::weak_ptr<QevDicomImage>& entry = made[frameIndex];
        record = entry.lock();
        if (!record)
        {
            // Not made with make_shared: the entry's weak reference would keep the whole record's memory.
            record = std::shared_ptr<QevDicomImage>(new QevDicomImage(*this, frameIndex, SiblingKey()));
            entry = record;
        }
    }
    return record;
}

std::string QevDicomImage::GetFilePath() const
{
    return m_preInfo ? m_preInfo->GetFilePath() : std::string();
}

} // namespace QevDatapackage
