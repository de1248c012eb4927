/*
 * Builds the short header record of a file, either from its path alone or with four identifiers
 * copied out of a dataset at construction. The getters then return copies of these texts.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/records/QevDicomPreINFO.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"

namespace QevDatapackage
{

namespace
{

std::string ReadText(DcmDataset& dataset, const DcmTagKey& tag)
{
    // Takes the first value as stored, without character-set conversion. A missing tag and a
    // failed read both give empty text, so callers cannot tell them apart.
    OFString value;
    if (dataset.findAndGetOFString(tag, value).good())
        return std::string(value.c_str(), value.length());
    return std::string();
}

} // namespace

QevDicomPreINFO::QevDicomPreINFO(const std::string& path)
    : m_path(path)
{
}

QevDicomPreINFO::QevDicomPreINFO(const std::string& path, std::int32_t fileSize, std::int32_t datasetOffset,
                                 std::int32_t transferSyntax, const std::shared_ptr<DcmDataset>& dataset)
    : m_datasetOffset(datasetOffset)
    , m_fileSize(fileSize)
    , m_path(path)
    , m_transferSyntax(transferSyntax)
{
    // Without a dataset the path, sizes and transfer syntax are still kept; the identifiers stay
    // empty.
    if (!dataset)
        return;
    m_sopInstanceUID = ReadText(*dataset, DCM_SOPInstanceUID);
    m_seriesInstanceUID = ReadText(*dataset, DCM_SeriesInstanceUID);
    m_studyInstanceUID = ReadText(*dataset, DCM_StudyInstanceUID);
    m_patientID = ReadText(*dataset, DCM_PatientID);
}

std::string QevDicomPreINFO::GetFilePath() const { return m_path; }
std::string QevDicomPreINFO::GetSOPInstanceUID() const { return m_sopInstanceUID; }
std::string QevDicomPreINFO::GetSeriesInstanceUID() const { return m_seriesInstanceUID; }
std::string QevDicomPreINFO::GetStudyInstanceUID() const { return m_studyInstanceUID; }
std::string QevDicomPreINFO::GetPatientID() const { return m_patientID; }

} // namespace QevDatapackage
