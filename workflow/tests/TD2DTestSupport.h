#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cells/Cell.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "foundation/Vector2D.h"
#include "foundation/Vector3D.h"
#include "workflow/testsupport/TestWindows.h"

class SynchronizeModel;
class WorkFlow2DControl;

namespace TD2DTest
{

using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;

/// `count` axial 4 x 4 slices at z = z0 + k * spacing (instance numbers 1 to count), with a stored
/// window of width 400 and centre 40.
SeriesPtr AxialSeries(const std::string& modality, int count, double z0, double spacing,
                      const std::string& frameOfReference);
/// One CT image without Pixel Data.
std::shared_ptr<QevDatapackage::QevDicomImage> ImageWithoutPixelData();
/// One image whose Pixel Data its decoder refuses.
std::shared_ptr<QevDatapackage::QevDicomImage> UndecodableImage();

/// A 2D window's control with its cells shown as in a grid: each cell has a scene of `size` x
/// `size` pixels and an image delegate that counts the frames its scene renders, shows its series,
/// and the observers are built. Keeps the series alive (the scenes hold them weakly).
class Grid
{
public:
    explicit Grid(const std::vector<SeriesPtr>& series, int size = 100);
    ~Grid();
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;

    std::shared_ptr<SynchronizeModel> Sync() const;
    /// Presses the buttons of `key` on the cell at the first point, moves through the others and
    /// releases at the last, through the cell's own action for that key.
    void Drag(int cell, int key, const std::vector<VornDicomArithmetic::Vector2D>& points);
    /// A frame command on the cell: the event cell set, the code announced, the cell cleared.
    void Command(int cell, int code);
    /// Frames the cell's scene delivered so far, after the render thread has caught up.
    int Frames(int cell);

    std::shared_ptr<WorkFlow2DControl> control;
    std::vector<std::shared_ptr<Cell>> cells;
    std::vector<std::shared_ptr<KastorinTest::CountingObserver>> delegates;
    std::vector<SeriesPtr> series;
    int size;
};

/// What a test compares of a 2D cell.
struct CellState
{
    int index = -1;
    double zoom = 0.0;
    /// The patient point at the centre of the view.
    VornDicomArithmetic::Vector3D centre;
    double width = 0.0;
    double center = 0.0;
    /// Patient directions towards the view's top and left edges.
    VornDicomArithmetic::Vector3D up;
    VornDicomArithmetic::Vector3D left;
};

CellState StateOf(const std::shared_ptr<Cell>& cell);
bool SameCentre(const CellState& a, const CellState& b);
bool SameOrientation(const CellState& a, const CellState& b);
bool SameWindow(const CellState& a, const CellState& b);

} // namespace TD2DTest
