#pragma once

// Shared by the graphics and workflow tests (header only, so both test programs can use it): 2D
// cells of a given size with a measurement overlay, and painting a cell's overlays into an image.

#include <QImage>
#include <QPainter>
#include <QRect>

#include <memory>

#include "cells/Cell.h"
#include "cells/IGraphicOverlay.h"
#include "cells/OverlayType.h"
#include "cells/TDCell.h"
#include "cells/testsupport/TestCells.h"
#include "dicomdata/testsupport/TestImages.h"
#include "graphics/DynamicLineGraphic.h"
#include "graphics/GraphicOverlay.h"
#include "scene/SceneBase.h"

namespace GraphicTest
{

/// A 2D cell of width x height pixels showing the series, with a measurement overlay. The cell's
/// scene holds the series weakly: the caller keeps it.
inline std::shared_ptr<TDCell> MakeCell(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series, int width,
                                        int height)
{
    return KastorinTest::MakeTDCell(series, width, height, {std::make_shared<GraphicOverlay>()});
}

inline std::shared_ptr<IGraphicOverlay> MeasurementsOf(const std::shared_ptr<Cell>& cell)
{
    return cell->GetOverlay(OverlayGraphic);
}

/// A line the tool draws by a drag from `from` to `to`, finished, in the cell's measurements.
inline std::shared_ptr<DynamicLineGraphic> DrawLine(const std::shared_ptr<Cell>& cell, VornDicomArithmetic::Vector2D from,
                                                    VornDicomArithmetic::Vector2D to)
{
    auto line = std::make_shared<DynamicLineGraphic>();
    MeasurementsOf(cell)->AddGraphic(line);
    line->AddPoint(from);
    line->MovePoint((from + to) * 0.5);
    line->ReleasePoint(to);
    line->SetFinished(true);
    return line;
}

/// Paints every overlay of the cell over a black image of the cell's size, as the cell window does.
inline QImage PaintOverlays(const std::shared_ptr<Cell>& cell)
{
    int w = 0, h = 0;
    cell->GetScene()->GetSize(w, h);
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    for (const auto& overlay : cell->GetOverlays())
        overlay->Draw(painter, QRect(0, 0, w, h));
    painter.end();
    return picture;
}

} // namespace GraphicTest
