#pragma once

#include <QString>

/// The viewer's string resources by id: window title, status texts, messages and the tooltip
/// prompt of every toolbar command. An id without a string gives an empty text.
class StringTable
{
public:
    static constexpr unsigned int kOleInitFailed = 100;
    static constexpr unsigned int kCustomize = 125;
    static constexpr unsigned int kTitle = 128;
    static constexpr unsigned int kWindowsDialog = 131;
    static constexpr unsigned int kNotMedicalProduct = 2706;
    static constexpr unsigned int kVersion = 2707;
    static constexpr unsigned int kHelpMissing = 2708;
    static constexpr unsigned int kAgreementMissing = 2709;

    static QString Load(unsigned int id);
};
