/*
 * Files a batch of images under the study named by its first image and answers for the patient by
 * asking one of the studies. A known study receives the notifier with the batch; a new one is
 * filled silently, linked to its patient, inserted and then announced. ID, name and birth date are
 * not stored here but fetched on each call, so adding a study can change which one answers.
 */
#include "dicomdata/records/QevDicomPatient.h"

#include "dicomdata/records/IDataNotifier.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomStudy.h"

namespace QevDatapackage
{

QevDicomPatient::QevDicomPatient() = default;

QevDicomPatient::~QevDicomPatient() = default;

std::int32_t QevDicomPatient::AddImages(const std::vector<std::shared_ptr<QevDicomImage>>& images,
                                        const std::shared_ptr<IDataNotifier>& notifier)
{
    if (images.empty() || !images.front())
        return 0;
    const std::string key = images.front()->GetStudyInstanceUID();
    auto found = m_studies.find(key);
    if (found != m_studies.end())
        return found->second->AddImages(images, notifier);

    // The study's first series is announced with the study, not on its own.
    auto study = std::make_shared<QevDicomStudy>();
    const std::int32_t count = study->AddImages(images, nullptr);
    if (count == 0)
        return 0;
    // The link is weak, so patient and study do not keep each other alive. It is empty unless a
    // shared pointer owns this patient, and it is set before the announcement so that a listener
    // can go up from the study.
    study->SetPatient(weak_from_this());
    m_studies.insert({key, study});
    // The rank is asked after the insertion, when the key has its place among the others.
    if (notifier)
        notifier->NotifyStudyAdded(study, static_cast<std::int32_t>(m_studies.Rank(key)));
    return count;
}

std::vector<std::shared_ptr<QevDicomStudy>> QevDicomPatient::GetStudies() const
{
    std::vector<std::shared_ptr<QevDicomStudy>> result;
    result.reserve(m_studies.size());
    for (const auto& entry : m_studies)
        result.push_back(entry.second);
    return result;
}

std::shared_ptr<QevDicomStudy> QevDicomPatient::GetStudy(const std::string& studyInstanceUID) const
{
    auto found = m_studies.find(studyInstanceUID);
    return found == m_studies.end() ? nullptr : found->second;
}

std::int32_t QevDicomPatient::GetStudyCount() const
{
    return static_cast<std::int32_t>(m_studies.size());
}

std::shared_ptr<QevDicomStudy> QevDicomPatient::FirstStudy_i() const
{
    // First means smallest UID as text, not oldest or first loaded: "1.10" comes before "1.9".
    return m_studies.empty() ? nullptr : m_studies.begin()->second;
}

std::string QevDicomPatient::GetPatientID() const
{
    auto study = FirstStudy_i();
    return study ? study->GetPatientID() : std::string();
}

std::string QevDicomPatient::GetPatientName() const
{
    auto study = FirstStudy_i();
    return study ? study->GetPatientName() : std::string();
}

std::string QevDicomPatient::GetPatientBirthDate() const
{
    auto study = FirstStudy_i();
    return study ? study->GetPatientBirthDate() : std::string();
}

} // namespace QevDatapackage
