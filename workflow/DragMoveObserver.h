#pragma once

#include <functional>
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
    /// Which cell operation brings another cell into line with the event cell.
    enum SyncOperation
    {
        SyncSlice,       ///< Cell::SynchronizeSlice
        SyncView,        ///< Cell::SynchronizeView
        SyncWindowLevel, ///< Cell::SynchronizeWindowLevel
        SyncOrientation  ///< Cell::SynchronizeOrientation
    };

    /// One step of the bus as an observer acts on it.
    struct Step
    {
        /// Kept alive while the observer handles the step.
        std::shared_ptr<Cell> cell;
        int phase = 0;
        VornDicomArithmetic::Vector2D start, current;
        /// The cell scene's size in pixels; 0 x 0 without a scene.
        int width = 0;
        int height = 0;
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
    /// The current step of the drag model: false, step untouched, when the model has gone or the
    /// step's cell has died.
    bool ReadStep(Step& step) const;

    /// The end of a view drag on the event cell: when the cell is in interactive mode, switches it
    /// off and renders it once more at full detail and returns true; otherwise (no drag happened)
    /// does nothing and returns false.
    static bool LeaveInteractiveMode(const std::shared_ptr<Cell>& cell);

    /// A moving step that changes the view: interactive mode on, `change` applied, the cell rendered.
    static void ChangeInteractively(const std::shared_ptr<Cell>& cell, const std::function<void()>& change);

    /// Brings the other cells of the list into line with `eventCell` when the synchronisation
    /// model is alive and both SyncEnabled and the switch `ownSwitch` are on; renders each cell
    /// that changed (cells without the operation never do). Returns the number of cells that changed.
    int SynchronizeOtherCells(const std::shared_ptr<Cell>& eventCell, bool SynchronizeModel::*ownSwitch,
                              SyncOperation operation) const;

private:
    std::weak_ptr<DragMoveModel> m_dragMoveModel;
    std::weak_ptr<SynchronizeModel> m_synchronizeModel;
    std::weak_ptr<VornDicomCommon::IModel> m_dataModel;
};
