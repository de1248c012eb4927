/*
 * Answers whether and how a frame shows a series by reading the image-data model of the controller
 * passed in. The volume and cascade kinds each ask for the one model type they understand, and go
 * from it to the series and its UID; the 2D kind ignores the controller and gives constants. The
 * kinds keep no members, so one const object of each can serve all frames.
 */
#include "shell/WindowKind.h"

#include "cells/IWorkFlowControl.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "workflow/ModelId.h"
#include "workflow/SeriesDataModel.h"
#include "workflow/VolumeDataModel.h"

namespace
{
template <typename Model>
std::shared_ptr<Model> ImageDataOf(const IWorkFlowControl* control)
{
    // A null controller, no model and a model of another type all come out as null, so callers
    // need a single check.
    return control ? std::dynamic_pointer_cast<Model>(control->GetModel(ModelImageData)) : nullptr;
}

WindowKind::SeriesPtr SeriesOf(const std::shared_ptr<QevDatapackage::QevDicomImage3D>& volume)
{
    return volume ? volume->GetSeries() : nullptr;
}

bool HasUID(const WindowKind::SeriesPtr& series, const std::string& seriesInstanceUID)
{
    // A null series matches no UID, not even an empty one.
    return series && series->GetSeriesInstanceUID() == seriesInstanceUID;
}

class TwoDimensionalKind : public WindowKind
{
public:
    bool ReceivesLoaderReports() const override { return true; }
    bool ShowsVolumes() const override { return false; }
    // SeriesView has values only for cascade and volume views, so a series in a 2D cell counts as
    // NotShown.
    SeriesView GetSeriesViewKind(const IWorkFlowControl*, const std::string&) const override { return NotShown; }
    std::vector<SeriesPtr> GetVolumeSeries(const IWorkFlowControl*) const override { return {}; }
};

class ThreeDimensionalKind : public WindowKind
{
public:
    bool ReceivesLoaderReports() const override { return false; }
    bool ShowsVolumes() const override { return true; }

    SeriesView GetSeriesViewKind(const IWorkFlowControl* control, const std::string& seriesInstanceUID) const override
    {
        const auto volumes = ImageDataOf<VolumeDataModel>(control);
        // Without a primary volume the window shows nothing, whatever its fusion slot holds.
        if (!volumes || !volumes->GetPrimaryVolume())
            return NotShown;
        // A match in either slot is enough: "Open 3D Window" on the fusion series also raises this
        // window instead of building the volume again.
        return HasUID(SeriesOf(volumes->GetPrimaryVolume()), seriesInstanceUID) ||
                       HasUID(SeriesOf(volumes->GetFusionVolume()), seriesInstanceUID)
                   ? ShownAsVolume
                   : NotShown;
    }

    std::vector<SeriesPtr> GetVolumeSeries(const IWorkFlowControl* control) const override
    {
        std::vector<SeriesPtr> series;
        if (const auto volumes = ImageDataOf<VolumeDataModel>(control))
        {
            // The list fixes the order, primary before fusion. Unlike GetSeriesViewKind, this
            // reports a fusion volume even without a primary one, and a series that fills both
            // slots appears twice.
            for (const auto& volume : {volumes->GetPrimaryVolume(), volumes->GetFusionVolume()})
            {
                // An empty slot or a volume without a series is left out, so the result holds no
                // null pointers.
                if (SeriesPtr one = SeriesOf(volume))
                    series.push_back(std::move(one));
            }
        }
        return series;
    }
};

class CascadeKind : public WindowKind
{
public:
    bool ReceivesLoaderReports() const override { return false; }
    bool ShowsVolumes() const override { return false; }

    SeriesView GetSeriesViewKind(const IWorkFlowControl* control, const std::string& seriesInstanceUID) const override
    {
        const auto pages = ImageDataOf<SeriesDataModel>(control);
        return pages && HasUID(pages->GetSeries(), seriesInstanceUID) ? ShownInCascade : NotShown;
    }

    std::vector<SeriesPtr> GetVolumeSeries(const IWorkFlowControl*) const override { return {}; }
};
} // namespace

const WindowKind& WindowKind::TwoDimensional()
{
    // Made on the first call, which C++ keeps to one construction even when threads race; the
    // reference stays good until the process's statics go.
    static const TwoDimensionalKind kind;
    return kind;
}

const WindowKind& WindowKind::ThreeDimensional()
{
    static const ThreeDimensionalKind kind;
    return kind;
}

const WindowKind& WindowKind::Cascade()
{
    static const CascadeKind kind;
    return kind;
}
