#pragma once

#include <QString>

#include "cells/CommandIds.h"

/// The viewer's string resources by id: window title, status texts, messages, and the text of
/// every command (from the command table; toolbar tooltips). An id without a string gives an
/// empty text.
class StringTable
{
public:
    static constexpr unsigned int kOleInitFailed = IDP_OLE_INIT_FAILED;
    static constexpr unsigned int kCustomize = IDS_TOOLBAR_CUSTOMIZE;
    static constexpr unsigned int kTitle = IDR_MAINFRAME;
    static constexpr unsigned int kNotMedicalProduct = IDS_NOT_MEDICAL_PRODUCT;
    static constexpr unsigned int kVersion = IDS_VERSION;
    static constexpr unsigned int kHelpMissing = IDS_HELP_MISSING;
    static constexpr unsigned int kAgreementMissing = IDS_AGREEMENT_MISSING;

    static QString Load(unsigned int id);
};
