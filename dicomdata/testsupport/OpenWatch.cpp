/*
 * Turns inotify events into a list of paths. Watch registers a folder and keeps its name under the
 * watch number the kernel returns; Opened drains the queue and joins that folder to each event's
 * file name. A folder has to be watched before the opens it is to report.
 */
#include "dicomdata/testsupport/OpenWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace KastorinTest
{

OpenWatch::OpenWatch() : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
}

OpenWatch::~OpenWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool OpenWatch::Watch(const std::string& folder)
{
    const int watch = inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_ONLYDIR);
    if (watch < 0)
        return false;
    m_folders[watch] = folder;
    return true;
}

std::vector<std::string> OpenWatch::Opened()
{
    std::vector<std::string> opened;
    alignas(inotify_event) char buffer[16 * 1024];
    // The descriptor is non-blocking: once the queue is empty read returns -1, which ends the loop
    // instead of waiting.
    for (ssize_t length; (length = ::read(m_fd, buffer, sizeof buffer)) > 0;)
    {
        for (ssize_t at = 0; at < length;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            opened.push_back(m_folders[event->wd] + "/" + (event->len ? event->name : ""));
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return opened;
}

} // namespace KastorinTest
