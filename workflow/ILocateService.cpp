/*
 * Keeps the one process-wide locate service in a function-local static, which starts empty on
 * first access through either accessor.
 */
#include "workflow/ILocateService.h"

namespace
{
std::shared_ptr<ILocateService>& TheService()
{
    static std::shared_ptr<ILocateService> service;
    return service;
}
} // namespace

std::shared_ptr<ILocateService> ILocateService::GetInstance()
{
    return TheService();
}

void ILocateService::SetInstance(const std::shared_ptr<ILocateService>& service)
{
    TheService() = service;
}
