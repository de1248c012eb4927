#pragma once

#include <cstdint>
#include <memory>
#include <string>

class DcmDataset;

namespace QevDatapackage
{

/// Pre-read header of one file: path, size, dataset offset, transfer syntax and the identifiers
/// that place the file in the tree. Immutable; held by shared pointer; readable from any thread.
class QevDicomPreINFO
{
public:
    /// Header of a file that was not pre-read: offset 0, size 0, transfer syntax -1, no identifiers.
    explicit QevDicomPreINFO(const std::string& path);
    /// Reads SOP, series and study instance UIDs and Patient ID from the top level of `dataset`
    /// when it is given; the dataset itself is not kept.
    QevDicomPreINFO(const std::string& path, std::int32_t fileSize, std::int32_t datasetOffset,
                    std::int32_t transferSyntax, const std::shared_ptr<DcmDataset>& dataset);
    QevDicomPreINFO(const QevDicomPreINFO&) = default;
    QevDicomPreINFO& operator=(const QevDicomPreINFO&) = delete;

    std::string GetFilePath() const;
    std::string GetSOPInstanceUID() const;
    std::string GetSeriesInstanceUID() const;
    std::string GetStudyInstanceUID() const;
    std::string GetPatientID() const;

    /// Bytes before the dataset (preamble, "DICM", meta header); 0 when no header was read.
    std::int32_t GetDatasetOffset() const { return m_datasetOffset; }
    /// Whole file size when the header was read; 0 when not measured.
    std::int32_t GetFileSize() const { return m_fileSize; }
    /// DCMTK transfer-syntax code of the meta header; -1 when absent or unknown, 2 explicit VR little endian.
    std::int32_t GetTransferSyntax() const { return m_transferSyntax; }

private:
    std::int32_t m_datasetOffset = 0;
    std::int32_t m_fileSize = 0;
    std::string m_path;
    std::string m_sopInstanceUID;
    std::string m_seriesInstanceUID;
    std::string m_patientID;
    std::string m_studyInstanceUID;
    std::int32_t m_transferSyntax = -1;
};

} // namespace QevDatapackage
