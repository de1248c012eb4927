#pragma once

#include "dicomdata/privacy/PatientIdentity.h"
#include "dicomdata/records/OverlayPlane.h"
#include "dicomdata/records/QevDicomImageBase.h"
#include "foundation/ImagePlaneGeometry.h"
#include "foundation/Matrix3x3.h"
#include "foundation/Matrix4x4.h"
#include "foundation/Vector3D.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DcmDataset;
class DcmElement;

namespace QevDatapackage
{

class ElementIndex;
class FrameValueTable;
struct FrameValues;
class QevDicomPreINFO;
struct QevDicomImageFrames;
class StoredValueLayout;

/// The value of a file's Pixel Data when the reader kept it apart from the dataset, in memory of
/// its own shared by the frames of the file; or why the reader could give no pixels at all.
struct QevDicomImageSeparatePixels
{
    std::shared_ptr<unsigned char> bytes;
    std::uint64_t length = 0;
    /// "Pixel data truncated: ...", "No decoder for ...": the frames then have no pixels.
    std::string problem;
    /// The pixels were refused for want of memory: what they would take; 0 otherwise.
    std::uint64_t refusedBytes = 0;
    /// Frames (0 for the first) that have no pixels among frames that have, each with why ("frame 3
    /// of 6: ..."); null when every frame has them.
    std::shared_ptr<const std::map<std::uint64_t, std::string>> frameProblems;
    /// The file ends inside its pixel data, where of the `declaredFrames` its Number of Frames
    /// declares the first `wholeFrames` are all there (0 declared when it does not end there): the
    /// pixels hold those, the frame after them has a record that says where the file ends, and the
    /// later ones have none.
    std::uint64_t wholeFrames = 0;
    std::int64_t declaredFrames = 0;
};

/// One frame of one DICOM object: its attributes (texts in UTF-8), its geometry in patient space,
/// the first overlay plane and a pointer to the frame's pixels inside the shared parsed dataset.
/// Complete when the constructor returns; read without locks afterwards.
///
/// The loader makes the record of the first frame only. The records of the other frames are made
/// when they are first asked for (GetFrame, GetNextFrame), on any thread, from what the frames of
/// the object share and was read once (attributes, the values of every frame, pixel layout): they
/// never touch the dataset. A frame's record stays the same object while anyone holds it.
class QevDicomImage : public QevDicomImageBase
{
public:
    using SeparatePixels = QevDicomImageSeparatePixels;

    /// Reads everything from `dataset` (see ReadAttributes_i); never fails, missing attributes
    /// leave defaults. `frameIndex` is 0-based; the instance number of a multi-frame object is frameIndex + 1.
    /// With `pixels`, the frame's pixels come from there, not from the dataset's Pixel Data.
    /// `frameValues` are the values of the dataset's frames when the caller read them (null: read here).
    QevDicomImage(std::shared_ptr<DcmDataset> dataset, std::shared_ptr<QevDicomPreINFO> header, const int& frameIndex,
                  SeparatePixels pixels = SeparatePixels(),
                  std::shared_ptr<const FrameValueTable> frameValues = nullptr);
    ~QevDicomImage() override;

    /// Passkey of the constructor below: only records make records of their sibling frames.
    class SiblingKey
    {
        friend class QevDicomImage;
        SiblingKey() = default;
    };
    /// The record of frame `frameIndex` of `sibling`'s object, from what the frames share.
    QevDicomImage(const QevDicomImage& sibling, int frameIndex, SiblingKey);

    std::string GetModality() const override;
    /// The frame's pixels as they are drawn: colour is interleaved RGB (planar frames interleaved,
    /// YBR_FULL converted, palette indices looked up: then 3 samples of 8 bits), grey as stored.
    const unsigned char* GetPixelData() const override;
    /// Why the frame has no pixels ("Pixel data truncated: ..."); empty when it has them.
    const std::string& GetPixelDataProblem() const { return m_pixelProblem; }
    /// Its pixels were refused for want of memory: what they would take; 0 otherwise.
    std::uint64_t GetRefusedPixelBytes() const { return m_pixelData ? 0 : m_separatePixels.refusedBytes; }
    /// The file holds pixel data, usable or not (a structure set or a report holds none).
    bool HoldsPixelData() const { return m_holdsPixelData; }
    bool ComputeMinMax() override;
    bool IsGeometryValid() const override;
    bool IsInverted() const override;

    std::string GetPatientID() const;
    std::string GetPatientName() const;
    std::string GetPatientSex() const;
    std::string GetPatientBirthDate() const;
    /// Everything that names the patient, as Hide Patient Data masks it.
    const PatientIdentity& GetPatientIdentity() const { return *m_identity; }
    std::string GetStudyInstanceUID() const;
    std::string GetStudyDescription() const;
    std::string GetStudyDate() const;
    std::string GetStudyTime() const;
    std::string GetSeriesDate() const;
    std::string GetSeriesTime() const;
    std::string GetSeriesDescription() const;
    std::string GetSeriesInstanceUID() const;
    std::string GetFrameOfReferenceUID() const;
    std::string GetSOPClassUID() const;
    std::string GetSOPInstanceUID() const;
    std::string GetPhotometricInterpretation() const;
    /// All values of (0008,0008) separated by "\".
    std::string GetImageType() const;

    VornDicomArithmetic::Vector3D GetImagePosition() const;
    void GetImageOrientation(VornDicomArithmetic::Vector3D& rowDirection,
                             VornDicomArithmetic::Vector3D& columnDirection) const;
    bool HasImageOrientation() const;
    /// Row spacing (distance between rows) first, then column spacing, in mm.
    void GetPixelSpacing(double& rowSpacing, double& columnSpacing) const;
    bool HasPixelSpacing() const;
    int GetRows() const;
    int GetColumns() const;
    int GetInstanceNumber() const;
    int GetNumberOfFrames() const;
    /// Frames of the object that have records: Number of Frames when the pixel data holds them all,
    /// else 1.
    int GetFrameCount() const;
    int GetSeriesNumber() const;
    /// 0-based index of this frame inside its object.
    int GetFrameIndex() const;
    const OverlayPlane& GetOverlayPlane() const;
    /// Maps (column, row, 0, 1) to the patient position of that pixel's centre.
    VornDicomArithmetic::Matrix4x4 GetPixelToPatientMatrix() const;
    /// Maps (column, row, 1) into a square of side 1 centred on 0, keeping the physical aspect.
    VornDicomArithmetic::Matrix3x3 GetImageMatrix() const;
    /// The same matrix under the name the workflow and graphics layers use (pixel to 2-D scene).
    VornDicomArithmetic::Matrix3x3 GetPixelToSceneMatrix() const { return GetImageMatrix(); }
    /// What the reference-line geometry needs of this image's plane.
    VornDicomArithmetic::ImagePlaneGeometry GetPlaneGeometry() const;

    std::shared_ptr<DcmDataset> GetDataset() const;
    /// The elements of the dataset's top level, gathered when the file was read; null without a
    /// dataset.
    std::shared_ptr<const ElementIndex> GetElementIndex() const;
    std::shared_ptr<QevDicomPreINFO> GetPreInfo() const;
    /// GetFrame of the following frame; empty after the last.
    std::shared_ptr<QevDicomImage> GetNextFrame() const;
    /// The record of frame `frameIndex` (0-based) of this record's object, made on first use; empty
    /// outside 0 to GetFrameCount() - 1.
    std::shared_ptr<QevDicomImage> GetFrame(int frameIndex) const;
    /// The header's path, or empty without a header.
    std::string GetFilePath() const;

    /// Top level of the dataset, then the functional groups of this frame (shared before per-frame);
    /// null when absent. A binary search in indexes of the dataset made once, whatever its size.
    DcmElement* FindElement(const std::uint16_t& group, const std::uint16_t& element) const;
    /// Text of the element; character-set texts converted to UTF-8. False leaves `out` untouched.
    bool GetTagValueAsString(const std::uint16_t& group, const std::uint16_t& element, std::string& out) const;
    bool GetTagValueAsDouble(const std::uint16_t& group, const std::uint16_t& element, double& out) const;
    /// A DA from 19000101 on, a DT with a date, or a TM (HH to HHMMSS.FFFFFF, midnight included)
    /// as a calendar time; a TM fills 1900-01-01. False for an absent, empty or unreadable value.
    bool GetTagValueAsDateTime(const std::uint16_t& group, const std::uint16_t& element, std::tm& out) const;

private:
    void ReadAttributes_i();
    /// Character set, patient, study, series and instance texts and numbers.
    void ReadIdentity_i(const ElementIndex& elements);
    /// Image size and sample format, and the pixels of every frame with their size checked (or why
    /// there are none), into what the frames share.
    void ReadPixelModule_i(const ElementIndex& elements);
    void ReadOverlay_i(const ElementIndex& elements);
    /// What differs from frame to frame, from what the frames share (no dataset access).
    void ReadFrameAttributes_i();
    /// Spacing, position and orientation, and the matrices made of them.
    void ApplyGeometry_i(const FrameValues& values);
    /// True when the stored window is one to show.
    bool ApplyRescaleAndWindow_i(const FrameValues& values);
    /// Padding, the stored values put right (see StoredValueLayout) and their range.
    void ReadStoredValues_i();
    /// False when there is no padding to replace; else replaces it and puts every value right by `layout`.
    bool ApplyFramePadding_i(const StoredValueLayout& layout);
    void WindowFromValueRange_i();
    /// Colour layouts, palette and padding attributes, read once for every frame of the object.
    void ReadPixelAttributes_i(const ElementIndex& elements);
    template <typename T>
    void ApplyPixelPadding_i(T* pixels, std::int32_t rangeLimit, std::int32_t paddingValue,
                             const StoredValueLayout& layout);
    /// Colour layouts other than interleaved RGB into m_preparedPixels (`subsampled`: uncompressed
    /// YBR_FULL_422).
    void PrepareColour_i(bool subsampled);
    /// What the frames of the object share, read from the dataset; null without a dataset.
    const FrameValueTable* FrameValues_i() const;
    /// The elements of this frame's per-frame functional groups, gathered at the first lookup that
    /// reaches them.
    const ElementIndex& FrameGroups_i() const;
    /// Text of an attribute whose value follows the Specific Character Set, as UTF-8.
    std::string ToUtf8_i(const std::string& text) const;

    std::string m_patientID;
    std::string m_patientName;
    std::string m_patientSex = "M";
    std::string m_patientBirthDate;
    /// Shared by the records of every frame of the object.
    std::shared_ptr<const PatientIdentity> m_identity = std::make_shared<const PatientIdentity>();
    std::string m_studyInstanceUID;
    std::string m_studyDescription;
    std::string m_studyDate;
    std::string m_studyTime;
    std::string m_seriesDate;
    std::string m_seriesTime;
    std::string m_seriesDescription;
    std::string m_seriesInstanceUID;
    std::string m_frameOfReferenceUID;
    std::string m_modality = "CT";
    int m_seriesNumber = 0;
    /// True when texts are UTF-8 (no Specific Character Set, or ISO_IR 192 first).
    bool m_convert = true;
    /// All values of (0008,0005), used to decode texts that are not UTF-8.
    std::string m_specificCharacterSet;
    std::string m_sopClassUID;
    std::string m_sopInstanceUID;
    int m_frameIndex = 0;
    int m_instanceNumber = 1;
    int m_numberOfFrames = 1;
    double m_rowSpacing = 1.0;
    double m_columnSpacing = 1.0;
    bool m_hasPixelSpacing = false;
    int m_rows = 512;
    int m_columns = 512;
    const unsigned char* m_pixelData = nullptr;
    /// This frame's colour pixels when they had to be converted; m_pixelData then points here.
    std::vector<unsigned char> m_preparedPixels;
    std::string m_pixelProblem;
    bool m_holdsPixelData = false;
    std::string m_photometricInterpretation = "MONOCHROME2";
    std::string m_imageType;
    OverlayPlane m_overlayPlane;
    VornDicomArithmetic::Vector3D m_imagePosition;
    VornDicomArithmetic::Vector3D m_rowDirection;
    VornDicomArithmetic::Vector3D m_columnDirection;
    bool m_hasImageOrientation = false;
    VornDicomArithmetic::Matrix4x4 m_pixelToPatient;
    VornDicomArithmetic::Matrix3x3 m_imageMatrix;
    std::shared_ptr<QevDicomPreINFO> m_preInfo;
    std::shared_ptr<DcmDataset> m_dataset;
    SeparatePixels m_separatePixels;
    /// Shared by the records of every frame of the object.
    std::shared_ptr<QevDicomImageFrames> m_frames;
    mutable std::once_flag m_frameGroupsMade;
    mutable std::shared_ptr<const ElementIndex> m_frameGroups;
};

} // namespace QevDatapackage
