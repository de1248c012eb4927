/*
 * Turns a face name and a pixel height into a QFont with fallback families.
 */
#include "graphics/GraphicFont.h"

#include <QStringList>

QFont GraphicFont::Make(const std::string& face, int pixelSize)
{
    static const std::string kBoldSuffix = " Bold";
    std::string family = face;
    bool bold = false;
    // The strict comparison leaves a name that is only the suffix untouched, so stripping never
    // empties the family.
    if (family.size() > kBoldSuffix.size() &&
        family.compare(family.size() - kBoldSuffix.size(), kBoldSuffix.size(), kBoldSuffix) == 0)
    {
        family.erase(family.size() - kBoldSuffix.size());
        bold = true;
    }
    QFont font;
    QStringList families;
    if (!family.empty())
        families << QString::fromStdString(family);
    families << "Noto Sans CJK SC" << "Droid Sans Fallback" << "DejaVu Sans";
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    // Qt accepts only pixel sizes above zero, so others become 1.
    font.setPixelSize(pixelSize > 0 ? pixelSize : 1);
    return font;
}
