#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QevDatapackage
{

class IDataNotifier;
class QevDicomImage;
class QevDicomPatient;
class QevDicomSeries;

/// The root of the data tree: patients in insertion order with an index by Patient ID.
/// Created, changed and read on the UI thread only; images enter only through AddImages.
class QevDicomPackage : public std::enable_shared_from_this<QevDicomPackage>
{
public:
    QevDicomPackage();
    virtual ~QevDicomPackage();

    QevDicomPackage(const QevDicomPackage&) = delete;
    QevDicomPackage& operator=(const QevDicomPackage&) = delete;

    /// Adds the images of one series (one loader report) under the patient and study of the first
    /// image; returns how many were handed to the series, 0 when nothing was added. Makes at most one
    /// call of `notifier` (may be empty), at the highest level that gained a node, after the tree is
    /// consistent.
    std::int32_t AddImages(const std::vector<std::shared_ptr<QevDicomImage>>& images,
                           const std::shared_ptr<IDataNotifier>& notifier);

    /// The patients in insertion order.
    std::vector<std::shared_ptr<QevDicomPatient>> GetPatients() const;
    std::int32_t GetPatientCount() const { return static_cast<std::int32_t>(m_patients.size()); }
    std::shared_ptr<QevDicomPatient> GetPatient(const std::string& patientID) const;
    /// Patient, then study, then series; empty as soon as one level has no match.
    std::shared_ptr<QevDicomSeries> GetSeries(const std::string& seriesInstanceUID,
                                              const std::string& studyInstanceUID,
                                              const std::string& patientID) const;
    /// The first series with that UID, patients in insertion order, studies and series in UID order.
    std::shared_ptr<QevDicomSeries> FindSeries(const std::string& seriesInstanceUID) const;
    /// Every series, in the order of FindSeries.
    std::vector<std::shared_ptr<QevDicomSeries>> GetAllSeries() const;

private:
    std::vector<std::shared_ptr<QevDicomPatient>> m_patients;
    std::map<std::string, std::int32_t> m_patientIndex;
};

} // namespace QevDatapackage
