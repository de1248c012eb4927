/*
 * Routes a batch of images to a patient by the Patient ID of its first image and answers look-ups
 * across patients, studies and series. The index map holds positions in the patient vector, so the
 * two must change together, and a patient taken out of the middle would shift the positions after
 * it. A new patient is filled first, then listed, and announced last. A look-up with three keys
 * follows one path down the tree, while a search by series UID alone goes through the patients in
 * turn.
 */
#include "dicomdata/records/QevDicomPackage.h"

#include "dicomdata/records/IDataNotifier.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPatient.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/records/QevDicomStudy.h"

namespace QevDatapackage
{

QevDicomPackage::QevDicomPackage() = default;

QevDicomPackage::~QevDicomPackage()
{
    m_patients.clear();
    m_patientIndex.clear();
}

std::int32_t QevDicomPackage::AddImages(const std::vector<std::shared_ptr<QevDicomImage>>& images,
                                        const std::shared_ptr<IDataNotifier>& notifier)
{
    if (images.empty() || !images.front())
        return 0;
    // The first image speaks for the whole batch; the others are not compared with it here. An
    // empty ID is a key like any other, so batches without one share a patient.
    const std::string key = images.front()->GetPatientID();
    auto found = m_patientIndex.find(key);
    // The notifier goes along, because the new node, if there is one, lies further down.
    if (found != m_patientIndex.end())
        return m_patients[static_cast<std::size_t>(found->second)]->AddImages(images, notifier);

    // Studies and series below a new patient are announced with the patient.
    auto patient = std::make_shared<QevDicomPatient>();
    const std::int32_t count = patient->AddImages(images, nullptr);
    // A patient that took no images is dropped before it reaches the list or the index.
    if (count == 0)
        return 0;
    m_patients.push_back(patient);
    // Taken after the append: the third patient gets index 2.
    const std::int32_t index = static_cast<std::int32_t>(m_patients.size()) - 1;
    m_patientIndex[key] = index;
    if (notifier)
        notifier->NotifyPatientAdded(patient, index);
    return count;
}

std::vector<std::shared_ptr<QevDicomPatient>> QevDicomPackage::GetPatients() const
{
    return m_patients;
}

std::shared_ptr<QevDicomPatient> QevDicomPackage::GetPatient(const std::string& patientID) const
{
    auto found = m_patientIndex.find(patientID);
    return found == m_patientIndex.end() ? nullptr : m_patients[static_cast<std::size_t>(found->second)];
}

std::shared_ptr<QevDicomSeries> QevDicomPackage::GetSeries(const std::string& seriesInstanceUID,
                                                           const std::string& studyInstanceUID,
                                                           const std::string& patientID) const
{
    auto patient = GetPatient(patientID);
    if (!patient)
        return nullptr;
    auto study = patient->GetStudy(studyInstanceUID);
    if (!study)
        return nullptr;
    return study->GetSeries(seriesInstanceUID);
}

std::shared_ptr<QevDicomSeries> QevDicomPackage::FindSeries(const std::string& seriesInstanceUID) const
{
    // A study files its series by UID: one look-up per study, no copies of the lists.
    for (const auto& patient : m_patients)
    {
        std::shared_ptr<QevDicomSeries> found;
        // ForEachStudy cannot be stopped early, so the test on `found` skips the remaining
        // look-ups and keeps the first match.
        patient->ForEachStudy([&](const std::shared_ptr<QevDicomStudy>& study) {
            if (!found)
                found = study->GetSeries(seriesInstanceUID);
        });
        if (found)
            return found;
    }
    return nullptr;
}

std::vector<std::shared_ptr<QevDicomSeries>> QevDicomPackage::GetAllSeries() const
{
    std::vector<std::shared_ptr<QevDicomSeries>> result;
    for (const auto& patient : m_patients)
        patient->ForEachStudy([&](const std::shared_ptr<QevDicomStudy>& study) {
            study->ForEachSeries([&](const std::shared_ptr<QevDicomSeries>& series) { result.push_back(series); });
        });
    return result;
}

} // namespace QevDatapackage
