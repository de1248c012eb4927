#include "dcmtk/config/osconfig.h"

#include "dicomdata/ToolkitMessages.h"

#include "dicomdata/DicomDataLogger.h"
#include "foundation/LogPath.h"

#include "dcmtk/oflog/appender.h"
#include "dcmtk/oflog/logger.h"
#include "dcmtk/oflog/spi/logevent.h"

#include <utility>

namespace QevDatapackage
{

namespace
{

thread_local ToolkitMessages* t_innermost = nullptr;

// Stands between the toolkit's parser logger and the loggers above it, which get what it admits.
class Gate : public dcmtk::log4cplus::Appender
{
public:
    explicit Gate(dcmtk::log4cplus::Logger above) : m_above(above) {}
    ~Gate() override { destructorImpl(); }
    void close() override { closed = true; }

protected:
    void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override
    {
        if (ToolkitMessages::Admit())
            m_above.callAppenders(event);
    }

private:
    dcmtk::log4cplus::Logger m_above;
};

void InstallGate()
{
    static const bool installed = [] {
        dcmtk::log4cplus::Logger parser = dcmtk::log4cplus::Logger::getInstance("dcmtk.dcmdata");
        parser.addAppender(dcmtk::log4cplus::SharedAppenderPtr(new Gate(parser.getParent())));
        parser.setAdditivity(false);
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
        OFLOG_WARN(DicomDataLogger(), LogPath(m_path)
                                          << ": " << m_leftOut << " more messages of the DICOM toolkit not logged");
}

bool ToolkitMessages::Admit()
{
    ToolkitMessages* bound = t_innermost;
    if (!bound)
        return true;
    if (bound->m_passed < bound->m_letThrough)
    {
        ++bound->m_passed;
        return true;
    }
    ++bound->m_leftOut;
    return false;
}

} // namespace QevDatapackage
