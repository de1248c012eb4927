#pragma once

#include <memory>

#include "foundation/Vector2D.h"
#include "workflow/CellObserver.h"

class DragMoveModel;
class SynchronizeModel;

namespace VornDicomCommon
{
class IModel;
}

/// Base of every observer of a window's drag bus. Holds the window's drag and synchronisation
/// models and, where the observer hands its change on, a data model, all weakly. Concrete
/// observers react to their own ToolId codes only. UI thread only.
class DragMoveObserver : public CellObserver
{
public:
    /// Which TDCell operation brings another cell into line with the event cell.
    enum SyncOperation
    {
        SyncSlice,      ///< TDCell::SynchronizeSlice
        SyncView,       ///< TDCell::SynchronizeView
        SyncWindowLevel ///< TDCell::SynchronizeWindowLevel
    };

    DragMoveObserver();
    ~DragMoveObserver() override;

    void SetDragMoveModel(const std::shared_ptr<DragMoveModel>& model);
    void SetSynchronizeModel(const std::shared_ptr<SynchronizeModel>& model);
    void SetDataModel(const std::shared_ptr<VornDicomCommon::IModel>& model);

    /// Empty when never set or gone.
    std::shared_ptr<DragMoveModel> GetDragMoveModel() const { return m_dragMoveModel.lock(); }
    std::shared_ptr<SynchronizeModel> GetSynchronizeModel() const { return m_synchronizeModel.lock(); }
    std::shared_ptr<VornDicomCommon::IModel> GetDataModel() const { return m_dataModel.lock(); }

protected:
    /// The current step of the drag model: false, outputs untouched, when the model has gone or
    /// the step's cell has died.
    bool GetStep(std::shared_ptr<Cell>& cell, int& phase, VornDicomArithmetic::Vector2D& start,
                 VornDicomArithmetic::Vector2D& current) const;

    /// The end of a view drag on the event cell: when the cell is in interactive mode, switches it
    /// off and renders it once more at full detail and returns true; otherwise (no drag happened)
    /// does nothing and returns false.
    static bool LeaveInteractiveMode(const std::shared_ptr<Cell>& cell);

    /// Brings the other 2D cells of the list into line with `eventCell` when the synchronisation
    /// model is alive and both SyncEnabled and the switch `ownSwitch` are on; renders each cell
    /// that changed. Returns the number of cells that changed.
    int SynchronizeOtherCells(const std::shared_ptr<Cell>& eventCell, bool SynchronizeModel::*ownSwitch,
                              SyncOperation operation) const;

private:
    std::weak_ptr<DragMoveModel> m_dragMoveModel;
    std::weak_ptr<SynchronizeModel> m_synchronizeModel;
    std::weak_ptr<VornDicomCommon::IModel> m_dataModel;
};
