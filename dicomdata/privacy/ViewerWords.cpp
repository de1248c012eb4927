/*
 * Keeps the list of words the viewer itself writes and answers two independent questions about a
 * piece of text: whether its folded key is one of those words, and whether it is an orientation
 * label. The word list is folded, sorted and stripped of duplicates once, at the first lookup, and
 * each lookup after that is a binary search in the result. The orientation check uses neither the
 * list nor folding and looks only at the letters as given.
 */
#include "dicomdata/privacy/ViewerWords.h"

#include "foundation/UnicodeText.h"

#include <algorithm>

namespace QevDatapackage
{
namespace ViewerWords
{

namespace
{

std::vector<std::u32string> SortedKeys()
{
    std::vector<std::u32string> keys;
    for (const std::string& word : All())
        keys.push_back(VornDicomCommon::FoldedKey(word));
    std::sort(keys.begin(), keys.end());
    // Words that differ only in case, such as "BW" and "bw" or "Left" and "left", fold to one key.
    // std::unique drops only neighbours that are equal, so the sort has to come first.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

} // namespace

// The order of the entries is free, since lookups use a sorted copy. The reference stays valid
// because the list is a function static.
const std::vector<std::string>& All()
{
    // clang-format off
    static const std::vector<std::string> words = {
        // Command names, colour tables and window presets (shell/CommandTable).
        "3D", "Abdomen", "About", "All", "Angle", "Append", "Axial", "BlackBody", "Blend", "Bone", "Bones", "Bq",
        "Brain", "bsa", "bw", "Cardiac", "Cascade", "Cell", "Change", "ColdMetalNeuro", "Color", "Combined", "Coronal",
        "Crosshair", "Ctrl", "Current", "Customize", "Data", "Default", "Del", "Delete", "Dicom", "Display", "Down",
        "Ellipse", "Exit", "F1", "F3", "F4", "Feedback", "File", "Files", "Fit", "Flow", "Folder", "Folders",
        "FreeHand", "Fusion", "Graphics", "Gray", "GrayInverse", "GrayRainbow", "Help", "Hide", "Home", "HotGreen",
        "HotIron", "HotMetal", "HotMetalNeuro", "HUE1", "HUE2", "IAC", "Image", "InvRainbow", "Ired", "JET", "KASTORIN",
        "lbm", "Left", "Line", "Lung", "Measurements", "Mediastinum", "ml", "MPR", "Multi", "Multiple", "Muscles",
        "NIH", "NullNeuro", "Open", "Page", "Pan", "Patient", "Pelvis", "Perfusion", "Pixel", "Plane", "Position",
        "Rainbow1", "Rainbow2", "Rainbow3", "Ratio", "Rectangle", "RedVessels", "Reference", "Reset", "Right", "ROI",
        "Rotate", "Sagittal", "Select", "Selected", "Series", "Show", "Sinus", "Slice", "Spectrum", "Spine", "Split",
        "Stern", "SUV", "Synchronization", "Synchronize", "Tags", "Text", "UCLA", "Unit", "Up", "User", "Viewport",
        "VR", "WarmBody", "WarmMetal", "Window", "Windowing", "Windows", "Zoom",
        // Labels of the corner texts (the layouts 600 to 611).
        "Acq", "AD", "AGD", "Anode", "BW", "Coil", "Comments", "DT", "EI", "ESD", "Exposure", "FA", "Filter", "Focus",
        "FOV", "Force", "gap", "Hz", "Institution", "KARL", "kV", "kVp", "LO", "Mag", "mAs", "Matrix", "mGy", "mm",
        "Mode", "ms", "name", "OP", "Paddle", "Rot", "SL", "SP", "TD", "TE", "THK", "Thickness", "TI", "Tilt", "TP",
        "TR", "TT", "WL", "WW",
        // Titles of the 3D views, and the projections a scanner names in descriptions.
        "Fused", "MIP", "MinIP", "MaxIP", "AIP",
        // The status line.
        "Not", "Reading", "Ready", "Scanning", "Support", "Type",
        "and", "are", "decoder", "decoders", "Enough", "files", "for", "had", "images", "itself", "its", "KB", "left",
        "may", "MB", "Memory", "more", "need", "needs", "no", "or", "process", "read", "system", "take", "takes", "the",
        "their", "this", "to", "use", "viewer",
    };
    // clang-format on
    return words;
}

bool IsViewerWord(const std::u32string& key)
{
    // Built at the first call and kept, in the ascending order that binary_search needs. The
    // caller must fold `key` first: an unfolded "MinIP" would not be found.
    static const std::vector<std::u32string> keys = SortedKeys();
    return std::binary_search(keys.begin(), keys.end(), key);
}

bool IsOrientationLabel(std::u32string_view word)
{
    // Without the empty check the loop would be skipped and an empty word would count as a label.
    if (word.empty() || word.size() > 3)
        return false;
    bool leftRight = false, frontBack = false, headFeet = false;
    for (const char32_t c : word)
    {
        bool* axis = c == U'L' || c == U'R'   ? &leftRight
                     : c == U'A' || c == U'P' ? &frontBack
                     : c == U'H' || c == U'F' ? &headFeet
                                              : nullptr;
        // Each axis may be used once: "LPH" sets all three and passes, while in "AP" the P finds
        // frontBack already set by the A and fails. Lower case letters match no axis.
        if (!axis || *axis)
            return false;
        *axis = true;
    }
    return true;
}

} // namespace ViewerWords
} // namespace QevDatapackage
