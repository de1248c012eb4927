#pragma once

#include <memory>
#include <string>
#include <vector>

#include "workflow/WorkFlowControlBase.h"

class MPRModel;
class VolumeDataModel;

/// The workflow control of a "3D Window": MPR slices of a primary volume in three planes, its
/// maximum-intensity projection, and optionally a second (fusion) volume, typically PET over CT,
/// shown alone or blended over the primary. The cell index says what a cell shows (GetPlaneType,
/// GetVolumeGroup): 0 to 8 MPR cells (axial, coronal, sagittal of the primary, the second volume
/// and the fused pair), 9 to 11 MIP cells of the same three groups. The window's MPRModel (model 2)
/// keeps the cross point and the view of each plane type, its VolumeDataModel (model 3) the volumes
/// with their windows, colour tables and the blend ratio, and the fusion registration of this
/// window alone. The observers carry every change of the drag bus into the models and from there
/// into every shown cell. Paging and rotation also locate the cross point on a single click.
/// Must be owned by a std::shared_ptr before Init. UI thread only.
class WorkFlow3DControl : public WorkFlowControlBase
{
public:
    WorkFlow3DControl();
    ~WorkFlow3DControl() override;

    /// The base Init, the measurement tools, paging and rotation with locate (ToolPage3D,
    /// ToolRotate3D), the MPRModel and the VolumeDataModel.
    void Init() override;
    /// Attaches the drag-bus observers (page, zoom, pan, MPR and MIP rotation, windowing, blend,
    /// MPR and MIP fit and reset, locate), then the VolumeDataObserver and the MPRObserver over the
    /// shown cells, which take the models' state without rendering. Every shown cell starts from its
    /// initial plane or camera (the orientation flag set when all MPR cells show one plane type); a
    /// PET slice takes the CT slice of its plane type. Cells no cell window shows stay in the map.
    void BuildObservers() override;
    void FillToolBarContent(ToolBarContent& content) override;
    /// LoadSeries: the whole window shows the volumes, whichever cell the series went to.
    bool LoadSeriesToCell(const std::shared_ptr<Cell>& cell, const SeriesList& series, SeriesList& replaced,
                          std::string& error) override;
    /// Every series must pass its volume check (else its message goes into `error` and nothing
    /// changes). One series becomes the fusion volume over the primary (unless it already is);
    /// two give a new pair, PET never primary over another modality, and the series the pair
    /// replaces go to `replaced`. Every change is notified.
    bool LoadSeries(const SeriesList& series, SeriesList& replaced, std::string& error) override;
    /// The table for the cell's coloured volume (a fused cell's fusion volume) and its view kind and
    /// group; false when the cell shows no volume.
    bool SetColorTable(const std::shared_ptr<Cell>& cell, const unsigned char* table, int colorTableId) override;
    int GetColorTableId(const std::shared_ptr<Cell>& cell) const override;
    /// A VRCell for 9 to 11, an MPRCell otherwise, with the current tool on the left button, zoom on
    /// the right, window on the middle, pan on both, and its overlays (an MPR cell's cross-hair
    /// edits this window's MPRModel).
    void CreateCell(std::shared_ptr<Cell>& cell, const int& layoutIndex) override;
    /// Paging becomes ToolPage3D in MPR cells; paging and the measurement tools become ToolRotate3D
    /// in MIP cells.
    void InstallTool(const std::shared_ptr<Cell>& cell, int toolId) override;

    /// The action a tool installs in a cell (MIP cell or not).
    static int MapTool(bool volumeRenderingCell, int toolId);

    /// Models 2 and 3 as their classes; empty before Init.
    std::shared_ptr<MPRModel> GetMPRModel() const;
    std::shared_ptr<VolumeDataModel> GetVolumeDataModel() const;

    // The 3D window's commands: fusion, the blend ratio, the combined planes and the resets. The
    // frame runs them and shows the panes and layouts they ask for.

    /// The primary volume's series; empty without one.
    SeriesPtr GetPrimarySeries() const;
    /// A fusion volume is shown over the primary.
    bool HasFusionVolume() const;
    /// The primary volume's series belongs to a study with series, one of which can be fused.
    bool CanFuse() const;
    /// Fusion mode (ShowNavigatePanel) on, so that a series of the primary's study can be brought in
    /// as the fusion volume; false, nothing changed, without a primary volume.
    bool BeginFusion();
    /// Fusion mode off: the fusion volume goes, `cell` gets its grey scale back and paging becomes
    /// the tool; the window then shows the layout of ID_FUSION_VIEWPORT. False, nothing changed,
    /// without a primary volume.
    bool EndFusion(const std::shared_ptr<Cell>& cell);
    /// Ratios within half a percent (rounded, halves away from zero) count as the same.
    static bool SameBlendRatio(double a, double b);
    double GetBlendRatio() const;
    /// Stores a ratio that is not the same as the window's and notifies the volume model; nothing
    /// without a fusion volume.
    void SetBlendRatio(double ratio);

    /// Also the resets, enabled, and the blend ratio and the fused planes, enabled with a fusion
    /// volume.
    bool GetCommandState(CommandId id, const CommandContext& context, CommandState& state) const override;

    /// A layout of the combined planes: a grid of rows x columns, or with 0 rows the XML layout,
    /// and the cell indexes in panel order.
    struct PlaneLayout
    {
        int rows = 0;
        int columns = 0;
        std::string xml;
        std::vector<int> indexes;
    };
    /// One plane type of all three groups beside the second volume's MIP, all nine planes, or (with
    /// ID_FUSION_VIEWPORT and any other id) the fused planes beside the primary's MIP.
    static PlaneLayout GetCombinedPlanes(unsigned int commandId);

    /// Back to the initial slices of the MPR cells, over the drag model; nothing from the MIP cell.
    void ResetMPR(const std::shared_ptr<Cell>& cell);
    /// Back to the initial camera of the window's MIP, whichever cell is active.
    void ResetVR();

private:
    /// The MIP cells a cell window shows, with their volume.
    std::vector<std::shared_ptr<Cell>> GetShownVRCells() const;
};
