#pragma once

#include <cstdint>
#include <memory>

namespace QevDatapackage
{

class QevDicomPatient;
class QevDicomStudy;
class QevDicomSeries;

/// Told synchronously, on the thread that calls QevDicomPackage::AddImages (the UI thread) and after
/// the tree is consistent, that the tree gained a node. One AddImages call makes at most one call
/// here, at the highest level that gained a node; the receiver reads the node's children from the tree.
class IDataNotifier
{
public:
    virtual ~IDataNotifier() = default;

    /// `index`: the patient's position in the package's insertion order.
    virtual void NotifyPatientAdded(const std::shared_ptr<QevDicomPatient>& patient, const std::int32_t& index) = 0;
    /// A study of an existing patient; `index`: its position in Study Instance UID order.
    virtual void NotifyStudyAdded(const std::shared_ptr<QevDicomStudy>& study, const std::int32_t& index) = 0;
    /// A series of an existing study; `index`: its position in the study's display (sort-key) order.
    virtual void NotifySeriesAdded(const std::shared_ptr<QevDicomSeries>& series, const std::int32_t& index) = 0;
    /// Images were added to an existing series.
    virtual void NotifySeriesUpdated(const std::shared_ptr<QevDicomSeries>& series) = 0;
};

} // namespace QevDatapackage
