/*
 * Holds what cells of every kind share and gives neutral answers for the view operations. Mouse
 * points are packed into a CellMouseEvent for the selection info, and hit tests on the overlays
 * tell it which graphic is hovered. Tag queries are passed to the image that GetImage returns.
 * Repaint requests leave through the image delegate, which is also attached to the scene as its
 * observer; that happens only if m_scene is already set when SetImageDelegate is called.
 */
#include "cells/Cell.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "cells/CellPseudoTag.h"
#include "cells/GraphicSelectionInfo.h"
#include "cells/IGraphicObject.h"
#include "cells/IGraphicOverlay.h"
#include "cells/IReferenceLineOverlay.h"
#include "cells/OverlayType.h"
#include "cells/PlaneType.h"
#include "dicomdata/records/QevDicomImage.h"
#include "foundation/IObserver.h"
#include "scene/SceneBase.h"

namespace
{

constexpr std::uint16_t kPatientAgeGroup = 0x0010;
constexpr std::uint16_t kPatientAgeElement = 0x1010;
// What an image delegate takes as "repaint, do not render".
constexpr int kRepaintOnly = -1;

// "045Y" -> "45Y": the leading number loses its zeros, the rest stays. A text that does not start
// with a digit, or whose number does not fit an int, is left as it is.
std::string DropAgeLeadingZeros(const std::string& text)
{
    // The digit test also keeps out leading blanks and signs, which strtol would accept. The cast
    // is needed because isdigit is undefined for negative char values.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return text;
    // strtol sets errno only on failure, so an ERANGE left by an earlier call would otherwise be
    // taken for this one's.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // ERANGE reports a number too big for long; the comparison catches those that fit a 64-bit
    // long but not an int, such as "3000000000Y".
    if (errno == ERANGE || value > 2147483647L)
        return text;
    // end points at the first character after the digits: "007M" gives 7 and "M", so "7M"; "000D"
    // keeps one zero and becomes "0D".
    return std::to_string(value) + std::string(end);
}

} // namespace

Cell::Cell() : m_selectionInfo(std::make_shared<GraphicSelectionInfo>())
{
}

Cell::~Cell()
{
    // Release order: selection info, overlays, delegate, readout, actions, scene.
    m_selectionInfo.reset();
    // Weak references to the cell have expired by now, so an overlay can no longer reach the cell
    // through its own while it is released.
    m_overlays.clear();
    m_imageDelegate.reset();
    m_pixelValueText.clear();
    m_actions.clear();
    m_scene.reset();
}

Cell::SeriesPtr Cell::GetSeries() const
{
    return nullptr;
}

Cell::SeriesPtr Cell::GetFusionSeries() const
{
    return nullptr;
}

// HasValidImage, the tag queries and UpdateReferenceLines all start from this answer, so they
// return false until a subclass overrides it.
Cell::ImagePtr Cell::GetImage() const
{
    return nullptr;
}

void Cell::Pan(const int& dx, const int& dy)
{
}

void Cell::Zoom(const double& factor)
{
}

void Cell::FitWindow()
{
}

void Cell::ResetView()
{
}

void Cell::Rotate(const VornDicomArithmetic::Vector2D& from, const VornDicomArithmetic::Vector2D& to)
{
}

void Cell::RotateInPlane(const VornDicomArithmetic::Vector2D& from, const VornDicomArithmetic::Vector2D& to)
{
}

void Cell::SetInteractiveMode(const bool& on)
{
    if (!m_scene)
        return;
    // The render thread reads the flag and the level of detail while it renders.
    VornDicomCommon::Lock lock(m_scene->GetSceneMutex());
    // Computed only on the change from off to on, and before the flag is set. Repeated calls with
    // true during one drag keep the level chosen at its start.
    if (!m_scene->IsInteractive() && on)
        m_scene->SetLevelOfDetail(m_scene->ComputeLevelOfDetail());
    m_scene->SetInteractive(on);
}

bool Cell::IsInteractiveMode() const
{
    return m_scene ? m_scene->IsInteractive() : false;
}

bool Cell::GetViewOrientation(VornDicomArithmetic::Vector3D& up, VornDicomArithmetic::Vector3D& left) const
{
    return false;
}

bool Cell::GetPixelSpacing(double& x, double& y) const
{
    return false;
}

void Cell::SetImageIndex(const int& index)
{
}

// 0 is also the index of a first image, so only GetImageCount tells whether there is one.
int Cell::GetImageIndex() const
{
    return 0;
}

int Cell::GetImageCount() const
{
    return 0;
}

void Cell::GetWindowLevel(double& width, double& center) const
{
}

void Cell::SetWindowLevel(const double& width, const double& center)
{
}

void Cell::SetColorTable(const unsigned char* table)
{
}

const unsigned char* Cell::GetColorTable() const
{
    return nullptr;
}

bool Cell::ShowFirstImageWithPixels()
{
    return false;
}

bool Cell::UpdatePixelValueText(const int& x, const int& y)
{
    return false;
}

// The base only ever clears m_hasReadoutPoint; an override of UpdatePixelValueText has to store
// the point and set the flag for this to have an effect.
bool Cell::RefreshPixelValueText()
{
    if (!m_hasReadoutPoint)
        return false;
    // Copied because UpdatePixelValueText takes references: an override that writes m_readoutX or
    // m_readoutY would otherwise change its own arguments while it runs.
    const int x = m_readoutX;
    const int y = m_readoutY;
    return UpdatePixelValueText(x, y);
}

bool Cell::ClearPixelValueText()
{
    // Forgotten even when the text is already empty, so that a later RefreshPixelValueText cannot
    // bring the readout back after the mouse has left.
    m_hasReadoutPoint = false;
    if (m_pixelValueText.empty())
        return false;
    m_pixelValueText.clear();
    return true;
}

bool Cell::GetTagText(const std::uint16_t& group, const std::uint16_t& element, std::string& text,
                      std::string& prefix, std::string& suffix, std::string& format) const
{
    const ImagePtr image = GetImage();
    if (!image)
        return false;
    // The readout comes from the cell, not from the image, but is still given only while there is
    // an image. An empty readout also answers true.
    if (group == CellPseudoTag::kGroup && element == CellPseudoTag::kStatisticInfo)
    {
        text = m_pixelValueText;
        return true;
    }
    if (!image->GetTagValueAsString(group, element, text))
        return false;
    if (group == kPatientAgeGroup && element == kPatientAgeElement)
        text = DropAgeLeadingZeros(text);
    return true;
}

bool Cell::GetTagNumber(const std::uint16_t& group, const std::uint16_t& element, double& value,
                        std::string& prefix, std::string& suffix, std::string& format) const
{
    const ImagePtr image = GetImage();
    // prefix, suffix and format stay as the caller passed them; an override may change them.
    return image && image->GetTagValueAsDouble(group, element, value);
}

bool Cell::GetTagDate(const std::uint16_t& group, const std::uint16_t& element, std::tm& date, std::string& prefix,
                      std::string& suffix, std::string& format) const
{
    const ImagePtr image = GetImage();
    return image && image->GetTagValueAsDateTime(group, element, date);
}

void Cell::SetSeries(const SeriesPtr& series)
{
}

VornDicomArithmetic::Vector2D Cell::GetImageCentre() const
{
    return VornDicomArithmetic::Vector2D(0.0, 0.0);
}

void Cell::Translate(const VornDicomArithmetic::Vector2D& v)
{
}

bool Cell::GetScreenAxes(VornDicomArithmetic::Vector2D& first, VornDicomArithmetic::Vector2D& second) const
{
    return false;
}

bool Cell::RotateScreenAxisTo(const VornDicomArithmetic::Vector2D& direction)
{
    return false;
}

bool Cell::GetViewCornersInPatient(std::array<VornDicomArithmetic::Vector3D, 4>& corners) const
{
    return false;
}

bool Cell::SynchronizeSlice(const std::shared_ptr<Cell>& source)
{
    return false;
}

bool Cell::SynchronizeView(const std::shared_ptr<Cell>& source)
{
    return false;
}

bool Cell::SynchronizeWindowLevel(const std::shared_ptr<Cell>& source)
{
    return false;
}

bool Cell::SynchronizeOrientation(const std::shared_ptr<Cell>& source)
{
    return false;
}

int Cell::GetPlaneType() const
{
    return PlaneNone;
}

bool Cell::ViewToMeasurement(const VornDicomArithmetic::Vector2D& viewPoint, VornDicomArithmetic::Vector3D& point) const
{
    return false;
}

bool Cell::MeasurementToView(const VornDicomArithmetic::Vector3D& point, VornDicomArithmetic::Vector2D& viewPoint) const
{
    return false;
}

bool Cell::IsOnShownSlice(const std::vector<VornDicomArithmetic::Vector3D>& points) const
{
    return false;
}

bool Cell::GetSlicePlane(VornDicomArithmetic::Vector3D& centre, VornDicomArithmetic::Vector3D& normal) const
{
    return false;
}

bool Cell::MeasurementToPatient(const std::vector<VornDicomArithmetic::Vector3D>& points,
                                std::vector<VornDicomArithmetic::Vector3D>& patient) const
{
    return false;
}

Cell::ImagePtr Cell::GetMeasuredImage() const
{
    return nullptr;
}

std::vector<Cell::VolumePtr> Cell::GetVolumes() const
{
    return {};
}

void Cell::SetAction(int key, const std::shared_ptr<IAction>& action)
{
    m_actions[key] = action;
}

// Looks up with find because operator[] would insert an empty entry for an unknown key. A missing
// key and a stored empty pointer look the same to the caller.
std::shared_ptr<IAction> Cell::GetAction(int key) const
{
    const auto it = m_actions.find(key);
    return it == m_actions.end() ? nullptr : it->second;
}

void Cell::AddOverlay(const std::shared_ptr<IGraphicOverlay>& overlay)
{
    if (!overlay)
        return;
    // shared_from_this needs a std::shared_ptr that already owns the cell, so overlays cannot be
    // added from a constructor.
    overlay->SetCell(shared_from_this());
    m_overlays.push_back(overlay);
}

std::shared_ptr<IGraphicOverlay> Cell::GetOverlay(int type) const
{
    for (const std::shared_ptr<IGraphicOverlay>& overlay : m_overlays)
    {
        // No null test is needed because AddOverlay lets no empty pointer into the list.
        if (overlay->GetType() == type)
            return overlay;
    }
    return nullptr;
}

std::vector<std::shared_ptr<IGraphicOverlay>> Cell::GetOverlays() const
{
    return m_overlays;
}

CellMouseEvent Cell::MakeMouseEvent(const int& x, const int& y)
{
    CellMouseEvent event;
    event.cell = shared_from_this();
    // Without a scene, width and height keep the values a new CellMouseEvent starts with.
    if (m_scene)
        m_scene->GetSize(event.width, event.height);
    event.x = x;
    event.y = y;
    return event;
}

bool Cell::OnGraphicButtonDown(const int& x, const int& y)
{
    const CellMouseEvent event = MakeMouseEvent(x, y);
    m_selectionInfo->OnMouseDown(event);
    return m_selectionInfo->IsActive();
}

bool Cell::OnGraphicMouseMove(const int& x, const int& y)
{
    const CellMouseEvent event = MakeMouseEvent(x, y);
    // While a graphic interaction runs, moves go to it alone and no hit test is made, so the
    // hovered graphic does not change under a drag.
    if (m_selectionInfo->IsActive())
    {
        m_selectionInfo->OnMouseMove(event);
        return true;
    }
    // Walks a copy of the list, and the first hit wins: where graphics of two overlays overlap,
    // the overlay added earlier gets the hover.
    for (const std::shared_ptr<IGraphicOverlay>& overlay : GetOverlays())
    {
        std::shared_ptr<IGraphicObject> graphic;
        int handle = -1;
        if (overlay->HitTest(x, y, graphic, handle))
        {
            m_selectionInfo->SetHoverGraphic(graphic, handle);
            return true;
        }
    }
    // The first move off a graphic clears the hover and still counts as taken, so the window can
    // repaint without the highlight; the next move over empty space returns false.
    if (m_selectionInfo->HasHoverGraphic())
    {
        m_selectionInfo->SetHoverGraphic(nullptr, -1);
        return true;
    }
    return false;
}

bool Cell::OnGraphicButtonUp(const int& x, const int& y)
{
    // Checked before OnMouseUp, which may change both states. A selected graphic takes the release
    // even when no interaction is active.
    if (!m_selectionInfo->IsActive() && !m_selectionInfo->HasSelectedGraphic())
        return false;
    m_selectionInfo->OnMouseUp(MakeMouseEvent(x, y));
    return true;
}

bool Cell::HasValidImage() const
{
    const ImagePtr image = GetImage();
    return image && image->GetPixelData() != nullptr;
}

void Cell::SetImageDelegate(const std::shared_ptr<VornDicomCommon::IObserver>& delegate)
{
    // Kept even without a scene, so Repaint works then too, but a scene created later is not
    // attached to it here.
    m_imageDelegate = delegate;
    if (!m_scene)
        return;
    // Detaching first keeps the delegate of an earlier window from being notified as well. With a
    // null delegate the scene is left without observers.
    m_scene->DetachAll();
    if (delegate)
        m_scene->Attach(delegate);
}

void Cell::DetachImageDelegate()
{
    if (m_scene)
        m_scene->DetachAll();
    m_imageDelegate.reset();
}

std::shared_ptr<VornDicomCommon::IObserver> Cell::GetImageDelegate() const
{
    return m_imageDelegate;
}

void Cell::Repaint() const
{
    // Calls the delegate directly instead of going through the scene, so the frame already
    // rendered is used again.
    if (m_imageDelegate)
        m_imageDelegate->Update(kRepaintOnly);
}

bool Cell::ShowsGraphic(const IGraphicObject& graphic)
{
    // Not IsDrawn alone: until the next paint it still holds for the image paged away from.
    return graphic.IsVisible() && graphic.IsOnCurrentImage();
}

bool Cell::DeleteGraphics(CommandId which)
{
    const std::shared_ptr<IGraphicOverlay> overlay = GetOverlay(OverlayGraphic);
    if (!overlay)
        return false;
    // These two ids skip the ShowsGraphic test, so measurements on other images and hidden ones go
    // as well.
    if (which == ID_DELETE_CURRENT_SERIES || which == ID_DELETE_ALL)
        overlay->ClearGraphics();
    else
    {
        // Any id other than ID_DELETE_CURRENT_IMAGE takes the selected graphics. Example for that
        // id: after paging from image 4 to 5 but before the paint, graphics of 4 fail ShowsGraphic
        // and those of 5 are not drawn yet, so none is removed.
        for (const std::shared_ptr<IGraphicObject>& graphic : overlay->GetGraphics())
        {
            // A selection on another image, or hidden with the measurements, is kept: nobody sees
            // what would go.
            if (graphic && ShowsGraphic(*graphic) &&
                (which == ID_DELETE_CURRENT_IMAGE ? graphic->IsDrawn() : graphic->IsSelected()))
                overlay->RemoveGraphic(graphic);
        }
    }
    // Repaints and returns true even when no graphic matched: the result says that there is a
    // graphic overlay, not that something was removed.
    Repaint();
    return true;
}

bool Cell::HasReferenceLineOverlay() const
{
    // dynamic_cast of a null pointer gives null, so a missing overlay and one of another class
    // both answer false.
    return dynamic_cast<IReferenceLineOverlay*>(GetOverlay(OverlayReferenceLine).get()) != nullptr;
}

bool Cell::UpdateReferenceLines()
{
    if (!GetImage())
        return false;
    // The named shared_ptr keeps the overlay alive while the raw pointer from the cast is in use.
    const std::shared_ptr<IGraphicOverlay> overlay = GetOverlay(OverlayReferenceLine);
    auto* referenceLines = dynamic_cast<IReferenceLineOverlay*>(overlay.get());
    if (!referenceLines || !referenceLines->HasReferenceLineGraphic())
        return false;
    return referenceLines->CalculateRefLine();
}
