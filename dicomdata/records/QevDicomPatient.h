#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dicomdata/records/RankedMap.h"

namespace QevDatapackage
{

class IDataNotifier;
class QevDicomImage;
class QevDicomStudy;

/// A patient: studies by Study Instance UID. UI thread only. Its texts are those of its first study.
class QevDicomPatient : public std::enable_shared_from_this<QevDicomPatient>
{
public:
    QevDicomPatient();
    virtual ~QevDicomPatient();

    QevDicomPatient(const QevDicomPatient&) = delete;
    QevDicomPatient& operator=(const QevDicomPatient&) = delete;

    /// Files the images under the study of the first image's Study Instance UID, creating it when new
    /// (a new study is announced to `notifier`, which may be empty); returns the study's count.
    std::int32_t AddImages(const std::vector<std::shared_ptr<QevDicomImage>>& images,
                           const std::shared_ptr<IDataNotifier>& notifier);

    /// The studies in Study Instance UID (text) order.
    std::vector<std::shared_ptr<QevDicomStudy>> GetStudies() const;
    /// Calls `visit` with each study in the order of GetStudies, without copying the list.
    template <class Visit>
    void ForEachStudy(Visit&& visit) const
    {
        for (const auto& entry : m_studies)
            visit(entry.second);
    }
    std::shared_ptr<QevDicomStudy> GetStudy(const std::string& studyInstanceUID) const;
    std::int32_t GetStudyCount() const;

    std::string GetPatientID() const;
    std::string GetPatientName() const;
    std::string GetPatientBirthDate() const;

private:
    std::shared_ptr<QevDicomStudy> FirstStudy_i() const;

    RankedMap<std::shared_ptr<QevDicomStudy>> m_studies;
};

} // namespace QevDatapackage
