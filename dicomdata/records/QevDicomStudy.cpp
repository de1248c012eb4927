/*
 * Sorts incoming images into series by Series Instance UID and keeps each series in two maps, one
 * by UID for lookup and one by sort key for the order shown to the notifier. AddImages fills both
 * maps together. The study stores no texts of its own: they are read from the first series of the
 * UID map, which takes them from its first image, and are empty without a series. The study owns
 * its series, while the links upwards are weak, so no ownership cycle arises.
 */
#include "dicomdata/records/QevDicomStudy.h"

#include "dicomdata/records/IDataNotifier.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPatient.h"
#include "dicomdata/records/QevDicomSeries.h"

#include <cstdio>

namespace QevDatapackage
{

QevDicomStudy::QevDicomStudy() = default;

QevDicomStudy::~QevDicomStudy() = default;

// The UID at the end keeps series with equal number, date and time apart in the map.
std::string QevDicomStudy::MakeSortKey(const QevDicomSeries& series)
{
    char number[16] = {0};
    // Padded hexadecimal makes text order follow number order: 9 gives 00009 and 10 gives 0000A,
    // while plain "10" would sort before "9". A negative number becomes eight digits, -1 being
    // FFFFFFFF, and sorts last.
    std::snprintf(number, sizeof number, "%05X", static_cast<unsigned>(series.GetSeriesNumber()));
    return std::string(number) + "." + series.GetSeriesDate() + "." + series.GetSeriesTime() + "." +
           series.GetSeriesInstanceUID();
}

std::int32_t QevDicomStudy::AddImages(const std::vector<std::shared_ptr<QevDicomImage>>& images,
                                      const std::shared_ptr<IDataNotifier>& notifier)
{
    if (images.empty() || !images.front())
        return 0;
    const std::string uid = images.front()->GetSeriesInstanceUID();

    std::shared_ptr<QevDicomSeries> series;
    auto found = m_seriesByUID.find(uid);
    const bool isNew = found == m_seriesByUID.end();
    // A new series is kept out of the maps until an image is in it.
    if (isNew)
    {
        series = std::make_shared<QevDicomSeries>();
        series->SetStudy(weak_from_this());
    }
    else
    {
        series = found->second;
    }

    std::int32_t count = 0;
    // The first image decides the series; images of another are skipped. Duplicates count, because
    // AddImage returns true for them too.
    for (const auto& image : images)
        if (image && image->GetSeriesInstanceUID() == uid && series->AddImage(image))
            ++count;
    if (count == 0)
        return 0;

    if (isNew)
    {
        m_seriesByUID[uid] = series;
        // Only now can the key be made, since number, date and time come from the series' first
        // image.
        const std::string key = MakeSortKey(*series);
        m_seriesBySortKey[key] = series;
        // The rank is taken after the insertion, so it is the place of the new series among all.
        if (notifier)
            notifier->NotifySeriesAdded(series, static_cast<std::int32_t>(m_seriesBySortKey.Rank(key)));
    }
    else if (notifier)
    {
        notifier->NotifySeriesUpdated(series);
    }
    return count;
}

std::vector<std::shared_ptr<QevDicomSeries>> QevDicomStudy::GetSeriesList() const
{
    std::vector<std::shared_ptr<QevDicomSeries>> result;
    result.reserve(m_seriesByUID.size());
    for (const auto& entry : m_seriesByUID)
        result.push_back(entry.second);
    return result;
}

std::vector<std::shared_ptr<QevDicomSeries>> QevDicomStudy::GetSortedSeriesList() const
{
    std::vector<std::shared_ptr<QevDicomSeries>> result;
    result.reserve(m_seriesBySortKey.size());
    for (const auto& entry : m_seriesBySortKey)
        result.push_back(entry.second);
    return result;
}

std::shared_ptr<QevDicomSeries> QevDicomStudy::GetSeries(const std::string& seriesInstanceUID) const
{
    auto found = m_seriesByUID.find(seriesInstanceUID);
    return found == m_seriesByUID.end() ? nullptr : found->second;
}

std::int32_t QevDicomStudy::GetSeriesCount() const
{
    return static_cast<std::int32_t>(m_seriesByUID.size());
}

std::shared_ptr<QevDicomPatient> QevDicomStudy::GetPatient() const
{
    // Empty when the patient is unset or gone.
    return m_patient.lock();
}

void QevDicomStudy::SetPatient(const std::weak_ptr<QevDicomPatient>& patient)
{
    m_patient = patient;
}

// First in the UID map, not in sort order.
std::shared_ptr<QevDicomSeries> QevDicomStudy::FirstSeries_i() const
{
    return m_seriesByUID.empty() ? nullptr : m_seriesByUID.begin()->second;
}

std::string QevDicomStudy::GetStudyInstanceUID() const
{
    auto series = FirstSeries_i();
    return series ? series->GetStudyInstanceUID() : std::string();
}

std::string QevDicomStudy::GetStudyDate() const
{
    auto series = FirstSeries_i();
    return series ? series->GetStudyDate() : std::string();
}

std::string QevDicomStudy::GetStudyTime() const
{
    auto series = FirstSeries_i();
    return series ? series->GetStudyTime() : std::string();
}

std::string QevDicomStudy::GetPatientID() const
{
    auto series = FirstSeries_i();
    return series ? series->GetPatientID() : std::string();
}

std::string QevDicomStudy::GetPatientName() const
{
    auto series = FirstSeries_i();
    return series ? series->GetPatientName() : std::string();
}

std::string QevDicomStudy::GetPatientBirthDate() const
{
    auto series = FirstSeries_i();
    return series ? series->GetPatientBirthDate() : std::string();
}

} // namespace QevDatapackage
