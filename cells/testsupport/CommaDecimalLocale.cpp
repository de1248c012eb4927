/*
 * Swaps the process-wide number locales for German ones and later swaps them back, so overlapping
 * instances must end in reverse order.
 */
#include "cells/testsupport/CommaDecimalLocale.h"

#include <clocale>
#include <cstdio>
#include <cstring>

namespace KastorinTest
{

CommaDecimalLocale::CommaDecimalLocale()
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string, since a later setlocale call may overwrite the returned text.
    m_previousNumeric = previous ? previous : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
    {
        if (std::setlocale(LC_NUMERIC, name))
            break;
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", 0.5);
    m_active = std::strcmp(text, "0,5") == 0;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

CommaDecimalLocale::~CommaDecimalLocale()
{
    std::setlocale(LC_NUMERIC, m_previousNumeric.c_str());
    // Default-constructed before the constructor body ran, so it holds the earlier default.
    QLocale::setDefault(m_previousDefault);
}

} // namespace KastorinTest
