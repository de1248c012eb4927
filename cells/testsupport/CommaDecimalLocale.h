#pragma once

#include <QLocale>

#include <string>

namespace KastorinTest
{

/// While it lives, the process formats numbers the German way: the C library's LC_NUMERIC and
/// Qt's default locale are de_DE (decimal comma). Both are restored at destruction. The C locale
/// comes from the system (scripts/install-deps.sh generates it); Active() tells whether it was set.
class CommaDecimalLocale
{
public:
    CommaDecimalLocale();
    ~CommaDecimalLocale();
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    /// The C library's numbers now use a decimal comma.
    bool Active() const { return m_active; }

private:
    std::string m_previousNumeric;
    QLocale m_previousDefault;
    bool m_active = false;
};

} // namespace KastorinTest
