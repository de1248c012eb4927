#include "shell/ProcessStart.h"

#include <QCoreApplication>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <pthread.h>
#include <sys/resource.h>

#include "dicomdata/loading/DataDictionary.h"
#include "foundation/ProcessMemory.h"
#include "foundation/ProcessReservations.h"
#include "shell/OpenMPWaitPolicy.h"

namespace
{
// Below this, left of a limit of address space (ulimit -v) when the viewer starts, Qt cannot load
// its platform or draw the first frame of a window (its painting throws, or a frame never ends).
// With 170 MB the viewer starts and refuses each file with its reason.
constexpr std::uint64_t kLeastAddressSpaceToStart = std::uint64_t(192) << 20;

bool EnoughAddressSpaceToStart()
{
    const std::uint64_t left = VornDicomCommon::AddressSpaceLeft();
    if (left >= kLeastAddressSpaceToStart)
        return true;
    std::fprintf(stderr,
                 "KASTORIN: a limit of address space (ulimit -v) leaves %llu MB beyond what the viewer maps at its "
                 "start; it needs %llu MB to show its windows\n",
                 static_cast<unsigned long long>(left >> 20),
                 static_cast<unsigned long long>(kLeastAddressSpaceToStart >> 20));
    return false;
}

std::string Limit(std::uint64_t bytes)
{
    return bytes == 0 ? std::string("none") : std::to_string(bytes >> 20) + " MB";
}
} // namespace

bool StartViewerProcess(char** argv)
{
    UsePassiveOpenMPWaits(argv);
    // Before Qt and the OpenMP runtime make their threads.
    VornDicomCommon::BoundProcessReservations();
    if (!EnoughAddressSpaceToStart())
        return false;
    QevDatapackage::DataDictionaryFailure failure;
    QevDatapackage::LoadDataDictionary(failure);
    return true;
}

void StartViewerApplication()
{
    QCoreApplication::setApplicationName("KASTORIN");
    std::setlocale(LC_NUMERIC, "C");
}

std::string ViewerProcessSettings()
{
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    std::string text = std::string("OpenMP waits ") + (policy ? policy : "as the runtime's default");
    std::size_t stack = 0;
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) == 0)
    {
        ::pthread_attr_getstacksize(&attributes, &stack);
        ::pthread_attr_destroy(&attributes);
    }
    text += ", thread stacks " + std::to_string(stack >> 10) + " KB";
    const int arenas = VornDicomCommon::MallocArenaBound();
    text += arenas > 0 ? ", malloc heaps " + std::to_string(arenas) + " beside the main one"
                       : std::string(", malloc heaps as the C library makes them");
    errno = 0;
    const int priority = ::getpriority(PRIO_PROCESS, 0);
    text += ", priority " + (errno == 0 ? std::to_string(priority) : std::string("unknown"));
    text += std::string(", numbers with '") + std::localeconv()->decimal_point + "'";
    const VornDicomCommon::ResourceLimits limits = VornDicomCommon::ReadResourceLimits();
    text += ", address space limit " + Limit(limits.addressSpace) + ", data limit " + Limit(limits.data);
    return text;
}
