/*
 * Records what a DCMTK logger emits while a LogCapture object lives. The constructor lowers or
 * raises the logger's level and attaches a CollectingAppender, which stores each message with its
 * level; the query methods filter copies of that store. The destructor detaches the appender and
 * puts the old level back.
 */
#include "dcmtk/config/osconfig.h"

#include "dcmjp2k/testsupport/LogCapture.h"

#include "foundation/LogPath.h"

#include "dcmtk/oflog/appender.h"
#include "dcmtk/oflog/logger.h"
#include "dcmtk/oflog/oflog.h"
#include "dcmtk/oflog/spi/logevent.h"

#include <mutex>
#include <utility>

namespace KastorinTest
{

namespace
{

class CollectingAppender : public dcmtk::log4cplus::Appender
{
public:
    // log4cplus needs this call in the derived destructor, since it closes the appender through
    // the virtual close().
    ~CollectingAppender() override { destructorImpl(); }
    void close() override {}

    std::vector<std::string> Messages(dcmtk::log4cplus::LogLevel minimum = dcmtk::log4cplus::ALL_LOG_LEVEL) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> messages;
        for (const auto& message : m_messages)
            if (message.first >= minimum)
                messages.push_back(message.second);
        return messages;
    }

protected:
    void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.emplace_back(event.getLogLevel(), WithoutPathMarks(event.getMessage().c_str()));
    }

private:
    // Guards the messages between threads that log and a thread that queries.
    mutable std::mutex m_mutex;
    std::vector<std::pair<dcmtk::log4cplus::LogLevel, std::string>> m_messages;
};

} // namespace

struct LogCapture::Impl
{
    dcmtk::log4cplus::Logger logger;
    dcmtk::log4cplus::SharedAppenderPtr appender;
    // Not owned: it points to the object that `appender` keeps alive, for access to Messages().
    CollectingAppender* collector = nullptr;
    dcmtk::log4cplus::LogLevel previousLevel = dcmtk::log4cplus::NOT_SET_LOG_LEVEL;
};

LogCapture::LogCapture(const std::string& loggerName, int level)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->logger = dcmtk::log4cplus::Logger::getInstance(loggerName.c_str());
    m_impl->collector = new CollectingAppender();
    m_impl->appender = dcmtk::log4cplus::SharedAppenderPtr(m_impl->collector);
    // Read before the level is changed. It may be NOT_SET_LOG_LEVEL, and restoring that lets the
    // logger inherit its level again.
    m_impl->previousLevel = m_impl->logger.getLogLevel();
    m_impl->logger.setLogLevel(level);
    m_impl->logger.addAppender(m_impl->appender);
}

LogCapture::~LogCapture()
{
    m_impl->logger.removeAppender(m_impl->appender);
    m_impl->logger.setLogLevel(m_impl->previousLevel);
}

std::vector<std::string> LogCapture::Messages() const
{
    return m_impl->collector->Messages();
}

std::vector<std::string> LogCapture::Warnings() const
{
    return m_impl->collector->Messages(dcmtk::log4cplus::WARN_LOG_LEVEL);
}

std::vector<std::string> LogCapture::Matching(const std::string& text) const
{
    // Searches a copy of the messages, so logging can go on meanwhile.
    std::vector<std::string> result;
    for (const std::string& message : Messages())
        if (message.find(text) != std::string::npos)
            result.push_back(message);
    return result;
}

} // namespace KastorinTest
