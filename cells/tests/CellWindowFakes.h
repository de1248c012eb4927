#pragma once

#include <QEvent>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "cells/CCellControl.h"
#include "cells/Cell.h"
#include "cells/DragMoveModel.h"
#include "cells/IAction.h"
#include "cells/ICellFrame.h"
#include "cells/IWorkFlowControl.h"
#include "cells/ImageDataModel.h"
#include "cells/testsupport/FakeWorkFlowControl.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "foundation/IObserver.h"
#include "foundation/Vector2D.h"

class ViewerPanel;

namespace CellWindowTest
{

using Log = std::vector<std::string>;

/// An action that writes every call into a shared log as "<name>.<call>" (with the point where
/// there is one). It is pressed from a button down to the button up, or, click by click, until a
/// double click; it reports a change where the test asks for one.
class RecordingAction : public IAction
{
public:
    RecordingAction(std::string name, Log* log) : m_name(std::move(name)), m_log(log) {}

    void OnMouseDown(const CellMouseEvent& e) override { Record("down", e, true, changeOnDown); m_pressed = true; }
    void OnMouseMove(const CellMouseEvent& e) override { Record("move", e, true, changeOnMove); }
    void OnMouseUp(const CellMouseEvent& e) override
    {
        Record("up", e, true, changeOnUp);
        m_pressed = clickByClick;
    }
    void OnMouseLeave(const CellMouseEvent& e) override { Record("leave", e, false, changeOnLeave); }
    void OnDoubleClick(const CellMouseEvent& e) override
    {
        Record("dbl", e, true, changeOnDoubleClick);
        if (clickByClick)
            m_pressed = false;
    }
    void Reset() override
    {
        m_log->push_back(m_name + ".reset");
        IAction::Reset();
        m_changed = changeOnReset;
    }
    int GetCursorId() const override { return cursorId; }

    bool changeOnDown = false, changeOnMove = false, changeOnUp = false, changeOnLeave = false,
         changeOnDoubleClick = false, changeOnReset = false;
    /// Stays pressed after the button up until a double click (a polygon drawn click by click).
    bool clickByClick = false;
    int cursorId = 1501;
    /// The last event's size.
    int width = -1, height = -1;

private:
    void Record(const char* call, const CellMouseEvent& e, bool withPoint, bool changed)
    {
        m_log->push_back(m_name + "." + call +
                         (withPoint ? "(" + std::to_string(e.x) + "," + std::to_string(e.y) + ")" : ""));
        width = e.width;
        height = e.height;
        m_changed = changed;
    }

    std::string m_name;
    Log* m_log;
};

/// A cell with an image index and count of its own (no scene), for routing and paging.
class PagedCell : public Cell
{
public:
    int GetImageIndex() const override { return index; }
    int GetImageCount() const override { return count; }
    void SetImageIndex(const int& i) override { index = i; }
    int index = 0;
    int count = 0;
};

/// Records each paging step of the drag bus and pages the step's cell like the window's paging
/// observer (rounded x of the current point, clamped to the series).
class PagingObserver : public VornDicomCommon::IObserver
{
public:
    struct Step
    {
        int toolId;
        bool cellAlive;
        int phase;
        VornDicomArithmetic::Vector2D start, current;
    };
    explicit PagingObserver(std::shared_ptr<DragMoveModel> model) : m_model(model) {}
    void Update(int toolId) override;
    std::vector<Step> steps;

private:
    std::weak_ptr<DragMoveModel> m_model;
};

/// An image-data model with a fixed image count.
class CountingDataModel : public ImageDataModel
{
public:
    int GetImageCount() const override { return count; }
    bool SetColorTable(const unsigned char*, int) override { return false; }
    const unsigned char* GetColorTable() const override { return nullptr; }
    int GetColorTableId() const override { return -1; }
    bool SetWindow(const double&, const double&) override { return false; }
    bool GetWindow(double&, double&) const override { return false; }
    int count = 0;
};

/// Counts the events an observer hears.
class EventRecorder : public VornDicomCommon::IObserver
{
public:
    void Update(int eventCode) override { events.push_back(eventCode); }
    std::vector<int> events;
};

/// The frame window as the cell windows see it: records what they ask, holds a drag model with a
/// paging observer, and passes activation on to a viewer panel when it has one.
class TestFrame : public QWidget, public ICellFrame
{
public:
    TestFrame();

    void SetActiveCellControl(CCellControl* control) override;
    std::shared_ptr<IWorkFlowControl> GetWorkFlowControl() const override { return control; }
    void OpenSeriesInCell(const std::shared_ptr<Cell>& cell,
                          const std::shared_ptr<QevDatapackage::QevDicomSeries>& series) override
    {
        opened.emplace_back(cell, series);
    }
    std::shared_ptr<QevDatapackage::QevDicomPackage> GetDicomPackage() const override { return package; }

    std::shared_ptr<KastorinTest::FakeWorkFlowControl> control;
    std::shared_ptr<DragMoveModel> dragModel;
    std::shared_ptr<PagingObserver> paging;
    std::shared_ptr<QevDatapackage::QevDicomPackage> package;
    std::vector<CCellControl*> activated;
    std::vector<std::pair<std::shared_ptr<Cell>, std::shared_ptr<QevDatapackage::QevDicomSeries>>> opened;
    ViewerPanel* viewer = nullptr;
};

/// Sends a mouse event straight to a widget (no window system involved).
void SendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint point,
               Qt::MouseButtons held = Qt::NoButton);
/// Sends a vertical (or, with `horizontal`, sideways) wheel turn at a point.
void SendWheel(QWidget* widget, int delta, QPoint point, bool horizontal = false);

} // namespace CellWindowTest
