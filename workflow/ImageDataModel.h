#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "cells/IWorkFlowControl.h"
#include "foundation/IModel.h"
#include "workflow/ModelId.h"

/// The display state all cells of a cascade or 3D window share (model ModelImageData of its
/// workflow control), with the paging state of the grid. It only stores: whoever changes it
/// notifies its observers with ModelChange bits.
///
/// Header-only so that the viewer panel, below the workflow library, can page the grid.
/// UI thread only; nothing is locked.
class ImageDataModel : public VornDicomCommon::IModel
{
public:
    ImageDataModel() = default;
    ~ImageDataModel() override = default;

    /// Images the grid pages through.
    virtual int GetImageCount() const = 0;
    /// A 768-byte table (copied) or null, and its id.
    virtual bool SetColorTable(const unsigned char* table, int colorTableId) = 0;
    /// The stored table or null; valid until the next change of the model.
    virtual const unsigned char* GetColorTable() const = 0;
    virtual int GetColorTableId() const = 0;
    /// Window in rescaled units.
    virtual bool SetWindow(const double& width, const double& center) = 0;
    virtual bool GetWindow(double& width, double& center) const = 0;

    /// Keeps the first visible index between 0 and the image count minus the grid's cells.
    void ClampFirstVisibleIndex()
    {
        const std::int64_t cells = static_cast<std::int64_t>(std::max(Rows, 0)) * std::max(Columns, 0);
        const std::int64_t limit = std::max<std::int64_t>(0, GetImageCount() - cells);
        if (FirstVisibleIndex < 0)
            FirstVisibleIndex = 0;
        else if (FirstVisibleIndex > limit)
            FirstVisibleIndex = static_cast<int>(limit);
    }

    /// The image data model of a window's control; empty without control or such a model.
    static std::shared_ptr<ImageDataModel> Of(const IWorkFlowControl* control)
    {
        return control ? std::dynamic_pointer_cast<ImageDataModel>(control->GetModel(ModelImageData)) : nullptr;
    }

    /// Index of the image in the grid's first cell; read and written by the frame and the grid.
    int FirstVisibleIndex = 0;
    /// The grid's rows and columns, written by the frame whenever it lays the grid out.
    int Rows = 0;
    int Columns = 0;
};
