#pragma once

#include <QFont>

#include <string>

/// Fonts of the texts drawn over cells. The faces the graphics name ("Microsoft YaHei", "Microsoft
/// YaHei UI Bold", "Arial") are rarely installed outside Windows, so each font lists the named
/// family first and then installed fallbacks with the Chinese glyphs a DICOM name may need:
/// "Noto Sans CJK SC", "Droid Sans Fallback", "DejaVu Sans".
class GraphicFont
{
public:
    /// The label face of the measurements, corner texts, orientation letters and the ruler.
    static constexpr const char* kLabelFace = "Microsoft YaHei";

    /// A font of `face` whose character height is `pixelSize` pixels, regular weight. A face whose
    /// name ends in " Bold" gives the bold weight of the family before it.
    static QFont Make(const std::string& face, int pixelSize);
};
