#pragma once

#include <memory>

#include "cells/IWorkFlowControl.h"
#include "foundation/IModel.h"
#include "workflow/ModelId.h"

/// Whether a change made in one cell of a window is copied into its other cells (model
/// ModelSynchronize of a workflow control). Plain switches: the observers read them, the frame's
/// commands flip them; the model never notifies. UI thread only.
class SynchronizeModel : public VornDicomCommon::IModel
{
public:
    SynchronizeModel() = default;
    ~SynchronizeModel() override = default;

    /// The switches belong to the window, not to a default; nothing to restore.
    void Reset() override {}

    /// The synchronisation model of a window's control; empty without control or model.
    static std::shared_ptr<SynchronizeModel> Of(const IWorkFlowControl* control)
    {
        return control ? std::dynamic_pointer_cast<SynchronizeModel>(control->GetModel(ModelSynchronize)) : nullptr;
    }

    /// Master switch: when false no 2D cell follows another.
    bool SyncEnabled = true;
    /// The other cells show the image nearest to the paged cell's slice.
    bool SyncSlicePosition = true;
    /// The other cells take the event cell's view centre and zoom.
    bool SyncZoomPan = true;
    /// The other cells take the event cell's window.
    bool SyncWindowing = true;
    /// 2D: the other cells follow a rotation; MPR: a rotation turns all three planes.
    bool SyncOrientation = false;
};
