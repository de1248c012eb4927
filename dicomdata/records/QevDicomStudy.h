#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dicomdata/records/RankedMap.h"

namespace QevDatapackage
{

class IDataNotifier;
class QevDicomImage;
class QevDicomPatient;
class QevDicomSeries;

/// A study: its series by Series Instance UID and in display order. UI thread only.
/// Its texts are those of its first series in Series Instance UID order.
class QevDicomStudy : public std::enable_shared_from_this<QevDicomStudy>
{
public:
    QevDicomStudy();
    virtual ~QevDicomStudy();

    QevDicomStudy(const QevDicomStudy&) = delete;
    QevDicomStudy& operator=(const QevDicomStudy&) = delete;

    /// Adds the images that carry the first image's Series Instance UID (others are skipped) to that
    /// series, creating it when new; returns how many were handed to the series (duplicates included).
    /// Tells `notifier` (may be empty) of a new series or of a series that grew.
    std::int32_t AddImages(const std::vector<std::shared_ptr<QevDicomImage>>& images,
                           const std::shared_ptr<IDataNotifier>& notifier);

    /// The series in Series Instance UID (text) order.
    std::vector<std::shared_ptr<QevDicomSeries>> GetSeriesList() const;
    /// Calls `visit` with each series in the order of GetSeriesList, without copying the list.
    template <class Visit>
    void ForEachSeries(Visit&& visit) const
    {
        for (const auto& entry : m_seriesByUID)
            visit(entry.second);
    }
    /// The series in display order: series number, date, time, UID.
    std::vector<std::shared_ptr<QevDicomSeries>> GetSortedSeriesList() const;
    std::shared_ptr<QevDicomSeries> GetSeries(const std::string& seriesInstanceUID) const;
    std::int32_t GetSeriesCount() const;

    /// The parent; empty when unset or gone.
    std::shared_ptr<QevDicomPatient> GetPatient() const;
    /// Set by the patient that adopts the study.
    void SetPatient(const std::weak_ptr<QevDicomPatient>& patient);

    std::string GetStudyInstanceUID() const;
    std::string GetStudyDate() const;
    std::string GetStudyTime() const;
    std::string GetPatientID() const;
    std::string GetPatientName() const;
    std::string GetPatientBirthDate() const;

    /// "%05X" series number, ".", series date, ".", series time, ".", Series Instance UID.
    static std::string MakeSortKey(const QevDicomSeries& series);

private:
    std::shared_ptr<QevDicomSeries> FirstSeries_i() const;

    std::weak_ptr<QevDicomPatient> m_patient;
    std::map<std::string, std::shared_ptr<QevDicomSeries>> m_seriesByUID;
    RankedMap<std::shared_ptr<QevDicomSeries>> m_seriesBySortKey;
};

} // namespace QevDatapackage
