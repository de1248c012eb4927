#include "dcmtk/config/osconfig.h"

#include "dicomdata/ToolkitMessages.h"

#include "dicomdata/FileLines.h"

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
    if (!bound)
        return true;
    const std::lock_guard<std::mutex> lock(bound->m_mutex);
    if (bound->m_passed < bound->m_letThrough && FileLines::AdmitToolkitMessage())
    {
        ++bound->m_passed;
        return true;
    }
    ++bound->m_leftOut;
    return false;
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
