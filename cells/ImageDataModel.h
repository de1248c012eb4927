#pragma once

#include <algorithm>

#include "foundation/IModel.h"

/// The display state that all cells of a cascade or 3D window share (model 3 of its workflow
/// control), with the paging state of the grid. Declared next to the cells because the viewer
/// panel pages the grid through it; the workflow layer derives the series and volume models.
/// UI thread only.
class ImageDataModel : public VornDicomCommon::IModel
{
public:
    /// Event code for observers: the first visible index changed.
    static constexpr int kChangeImageIndex = 1;

    ~ImageDataModel() override = default;

    /// The number of images the grid pages through.
    virtual int GetImageCount() const = 0;
    /// A 768-byte table (256 entries blue, green, red) or null, with its id.
    virtual bool SetColorTable(const unsigned char* table, int colorTableId) = 0;
    virtual const unsigned char* GetColorTable() const = 0;
    virtual int GetColorTableId() const = 0;
    /// Window in rescaled units.
    virtual bool SetWindow(const double& width, const double& center) = 0;
    virtual bool GetWindow(double& width, double& center) const = 0;

    /// The first visible index of the last full grid; 0 when one grid holds every image.
    int GetLastFirstImageIndex() const
    {
        // Wide: the grid comes from the frame and may be anything.
        const long long count = std::max(0, GetImageCount());
        return static_cast<int>(std::clamp(count - static_cast<long long>(Rows) * Columns, 0LL, count));
    }
    /// Keeps the first visible index between 0 and GetLastFirstImageIndex. Does not notify.
    void ClampFirstImageIndex() { FirstImageIndex = std::clamp(FirstImageIndex, 0, GetLastFirstImageIndex()); }

    /// Index of the image in the first cell of the grid; read and written by the viewer panel.
    int FirstImageIndex = 0;
    /// The grid; written by the frame whenever it lays the grid out.
    int Rows = 0;
    int Columns = 0;
};
