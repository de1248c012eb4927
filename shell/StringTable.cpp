#include "shell/StringTable.h"

#include <unordered_map>

QString StringTable::Load(unsigned int id)
{
    static const std::unordered_map<unsigned int, const char*> strings = {
        {kOleInitFailed, "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
        {kCustomize, "Customize..."},
        {kTitle, "KASTORIN"},
        {kWindowsDialog, "&Windows..."},
        {kNotMedicalProduct, "KASTORIN is not a medical product"},
        {kVersion, "KASTORIN, Version R001.0.0.2"},
        {kHelpMissing, "KASTORIN help file does not exist"},
        {kAgreementMissing, "KASTORIN lisence agreement file does not exist"},
        // Command prompts, shown as toolbar tooltips.
        {200, "Open Dicom Folders(Ctrl + O)"},
        {57601, "Open Dicom Folders"},
        {222, "Open Dicom Files"},
        {223, "Append Dicom Folder"},
        {224, "Append Dicom Files"},
        {201, "Split Viewport"},
        {221, "Open Multi Series"},
        {202, "Series Synchronization(L)"},
        {2521, "Synchronize Slice Position"},
        {2523, "Synchronize Windowing"},
        {203, "Display Image Text(I)"},
        {220, "Display Image Text(I)"},
        {228, "Display Image Text"},
        {2000, "Select/Page"},
        {2001, "Zoom"},
        {2002, "Pan"},
        {2004, "Rotate"},
        {2005, "Rotate"},
        {206, "ROI"},
        {229, "ROI"},
        {210, "Rotate"},
        {2100, "Fit Window(F)"},
        {2101, "Reset Cell(H)"},
        {2102, "Reset MPR(R)"},
        {2103, "Reset VR/MIP(R)"},
        {204, "Home Windowing(W)"},
        {205, "Default Color"},
        {207, "Change Unit"},
        {230, "Delete Graphics"},
        {231, "Delete Graphics"},
        {208, "Open 3D Window(F4)"},
        {209, "Open Cascade Window(F3)"},
        {226, "Fusion"},
        {227, "Blend Ratio"},
        {234, "Fusion Viewport"},
        {235, "Combined Axial Plane"},
        {236, "Combined Coronal Plane"},
        {237, "Combined Sagittal Plane"},
        {238, "Combined Multiple Plane"},
        {232, "Help(F1)"},
        {57664, "About KASTORIN"},
        {241, "User Feedback"},
    };
    const auto found = strings.find(id);
    return found == strings.end() ? QString() : QString::fromUtf8(found->second);
}
