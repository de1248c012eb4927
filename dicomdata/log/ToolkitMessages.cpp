#include "dcmtk/config/osconfig.h"

#include "dicomdata/log/ToolkitMessages.h"

#include "dicomdata/log/FileLines.h"

#include "dcmtk/oflog/appender.h"
#include "dcmtk/oflog/logger.h"
#include "dcmtk/oflog/spi/logevent.h"

#include <string>
#include <utility>

namespace QevDatapackage
{

namespace
{

thread_local ToolkitMessages* t_innermost = nullptr;

// Stands between the toolkit's parser logger and the loggers above it, which get what it admits.
// The one above is asked for each message: a logger made between the two later (one that captures
// "dcmtk") gets them too.
class Gate : public dcmtk::log4cplus::Appender
{
public:
    explicit Gate(dcmtk::log4cplus::Logger parser) : m_parser(parser) {}
    ~Gate() override { destructorImpl(); }
    void close() override { closed = true; }

protected:
    void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override
    {
        // A held message names the thread that said it, not the one that logs it.
        event.getThread();
        event.getNDC();
        if (ToolkitMessages::HoldBack([parent = m_parser.getParent(), event]() mutable {
                if (ToolkitMessages::Admit())
                    parent.callAppenders(event);
            }))
            return;
        if (ToolkitMessages::Admit())
            m_parser.getParent().callAppenders(event);
    }

private:
    dcmtk::log4cplus::Logger m_parser;
};

void InstallGate()
{
    static const bool installed = [] {
        // The parser, and the decoders, which may say the same of every frame.
        for (const char* name : {"dcmtk.dcmdata", "dcmtk.dcmjpeg", "dcmtk.dcmjpls"})
        {
            dcmtk::log4cplus::Logger parser = dcmtk::log4cplus::Logger::getInstance(name);
            parser.addAppender(dcmtk::log4cplus::SharedAppenderPtr(new Gate(parser)));
            parser.setAdditivity(false);
        }
        return true;
    }();
    static_cast<void>(installed);
}

} // namespace

ToolkitMessages::ToolkitMessages(std::string path, std::uint64_t letThrough)
    : m_path(std::move(path)), m_letThrough(letThrough), m_outer(t_innermost)
{
    InstallGate();
    t_innermost = this;
}

ToolkitMessages::~ToolkitMessages()
{
    t_innermost = m_outer;
    if (m_leftOut > 0)
        LOG_FILE_LINE(WARN, m_path, "more messages of the DICOM toolkit not logged",
                      ": " + std::to_string(m_leftOut) + " more messages of the DICOM toolkit not logged");
}

bool ToolkitMessages::Admit()
{
    ToolkitMessages* bound = t_innermost;
    return !bound || bound->AdmitOne();
}

bool ToolkitMessages::AdmitOne()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_passed < m_letThrough && FileLines::AdmitToolkitMessage())
    {
        ++m_passed;
        return true;
    }
    ++m_leftOut;
    return false;
}

bool ToolkitMessages::HoldBack(std::function<void()> log)
{
    ToolkitMessages* bound = t_innermost;
    if (!bound)
        return false;
    const std::lock_guard<std::mutex> lock(bound->m_mutex);
    if (!bound->m_holding)
        return false;
    // No more than could be let through: a million frames may say the same.
    if (bound->m_held.size() < bound->m_letThrough)
        bound->m_held.push_back(std::move(log));
    else
        ++bound->m_heldOver;
    return true;
}

ToolkitMessages::Held::Held(ToolkitMessages* messages) : m_messages(messages)
{
    if (!m_messages)
        return;
    const std::lock_guard<std::mutex> lock(m_messages->m_mutex);
    m_messages->m_holding = true;
}

ToolkitMessages::Held::~Held()
{
    if (!m_messages)
        return;
    std::vector<std::function<void()>> held;
    {
        const std::lock_guard<std::mutex> lock(m_messages->m_mutex);
        m_messages->m_holding = false;
        held.swap(m_messages->m_held);
        m_messages->m_leftOut += m_messages->m_heldOver;
        m_messages->m_heldOver = 0;
    }
    // Logged on this thread, whose innermost one counts them.
    const Lend lent(m_messages);
    for (const std::function<void()>& log : held)
        log();
}

void ToolkitMessages::Held::Drop()
{
    if (!m_messages)
        return;
    const std::lock_guard<std::mutex> lock(m_messages->m_mutex);
    m_messages->m_holding = false;
    m_messages->m_held.clear();
    m_messages->m_heldOver = 0;
}

ToolkitMessages* ToolkitMessages::Current()
{
    return t_innermost;
}

ToolkitMessages::Lend::Lend(ToolkitMessages* messages) : m_outer(t_innermost)
{
    t_innermost = messages;
}

ToolkitMessages::Lend::~Lend()
{
    t_innermost = m_outer;
}

} // namespace QevDatapackage
