#include "shell/ShellMenus.h"

#include <QAction>
#include <QMenu>
#include <QString>

std::vector<ShellMenus::Item> ShellMenus::Items(unsigned int menuId)
{
    switch (menuId)
    {
    case 200:
        return {{57601, "Open Dicom Folders"}, {222, "Open Dicom Files"}, {223, "Append Dicom Folders"},
                {224, "Append Dicom Files"},   {0, nullptr},             {57665, "Exit"}};
    case 201: return {{221, "Open Multi Series"}};
    case 202:
        return {{2521, "Synchronize Slice Position"}, {2522, "Synchronize Zoom&&Pan"}, {2523, "Synchronize Windowing"}};
    case 203:
        return {{2601, "Display Image Text"}, {2602, "Reference Line"}, {2603, "Hide Patient Data"},
                {2604, "Hide Measurements"},  {0, nullptr},           {2606, "Show Dicom Tags"}};
    case 204:
        return {{2651, "Brain"},  {2652, "Bone"},  {2653, "Lung"},  {2654, "Mediastinum"}, {2655, "Abdomen"},
                {2656, "Pelvis"}, {2657, "Spine"}, {2658, "Sinus"}, {2659, "IAC"}};
    case 205:
        return {{501, "BlackBody"},     {502, "Bones"},      {503, "Cardiac"},   {504, "ColdMetalNeuro"},
                {505, "WarmMetal"},     {506, "Flow"},       {507, "Gray"},      {508, "GrayInverse"},
                {509, "GrayRainbow"},   {510, "HotGreen"},   {511, "HotIron"},   {512, "HotMetal"},
                {513, "HotMetalNeuro"}, {514, "HUE1"},       {515, "HUE2"},      {516, "InvRainbow"},
                {517, "Ired"},          {518, "JET"},        {519, "Muscles"},   {520, "NIH"},
                {521, "NullNeuro"},     {522, "Perfusion"},  {523, "Rainbow1"},  {524, "Rainbow2"},
                {525, "Rainbow3"},      {526, "Ratio"},      {527, "RedVessels"}, {528, "Spectrum"},
                {529, "Stern"},         {530, "UCLA"},       {531, "WarmBody"}};
    case 206:
        return {{2007, "Pixel"}, {2008, "Line"}, {2011, "Angle"}, {2009, "Rectangle"}, {2010, "Ellipse"}, {2012, "FreeHand"}};
    case 207: return {{2500, "Bq/ml"}, {2501, "SUV lbm"}, {2502, "SUV bw"}, {2503, "SUV bsa"}, {2504, "%"}};
    case 210: return {{2004, "Plane Rotate"}, {2005, "Rotate"}};
    case 220:
        return {{2601, "Display Image Text"}, {2605, "Crosshair"}, {2603, "Hide Patient Data"}, {2604, "Hide Measurements"}};
    case 228:
        return {{2601, "Display Image Text"}, {2603, "Hide Patient Data"}, {2604, "Hide Measurements"}, {0, nullptr},
                {2606, "Show Dicom Tags "}};
    case 229: return {{2007, "Pixel"}, {2008, "Line"}, {2011, "Angle"}};
    case 230:
        return {{2621, "Delete Selected"}, {2622, "Delete Current Image"}, {2623, "Delete Current Series"}, {2624, "Delete All"}};
    case 231: return {{2621, "Delete Selected"}, {2624, "Delete All"}};
    case 232: return {{233, "Help"}, {57664, "About KASTORIN"}, {241, "User Feedback"}};
    case 234:
        return {{235, "Combined Axial Plane"}, {236, "Combined Coronal Plane"}, {237, "Combined Sagittal Plane"},
                {238, "Combined Multiple Plane"}};
    default: return {};
    }
}

QMenu* ShellMenus::Create(unsigned int menuId, QWidget* parent)
{
    const std::vector<Item> items = Items(menuId);
    if (items.empty())
        return nullptr;
    QMenu* menu = new QMenu(parent);
    for (const Item& item : items)
    {
        if (item.commandId == 0)
        {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(item.text));
        action->setData(item.commandId);
    }
    return menu;
}
