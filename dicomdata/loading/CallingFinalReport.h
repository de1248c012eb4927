#pragma once

#include "dicomdata/loading/FinalReport.h"

#include <functional>
#include <utility>

namespace QevDatapackage
{

/// A final report that makes its call when posted (once), allocating what the call allocates;
/// what the call throws gives false.
class CallingFinalReport : public FinalReport
{
public:
    explicit CallingFinalReport(std::function<bool()> call) : m_call(std::move(call)) {}

    bool Post() noexcept override
    {
        if (m_bPosted || !m_call)
            return false;
        m_bPosted = true;
        try
        {
            return m_call();
        }
        catch (...)
        {
            return false;
        }
    }

private:
    std::function<bool()> m_call;
    bool m_bPosted = false;
};

} // namespace QevDatapackage
