/*
 * Connects OpenJPEG's message callbacks to the toolkit's logging: attach installs three handlers,
 * each passing its text to message with a fixed level number. The level set for the engine's own
 * logger decides what appears, but message writes the text straight to stderr, whereas memDump
 * goes through the logger.
 */
#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmjp2k/d2opjlog.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

OFLogger D2OpenJpegLog::logger()
{
    static OFLogger engineLogger = OFLog::getLogger("dcmtk.dcmjp2k.openjpeg");
    return engineLogger;
}

OFLogger::LogLevel D2OpenJpegLog::level(int engineLevel)
{
    switch (engineLevel)
    {
    case 1:
        return OFLogger::TRACE_LOG_LEVEL;
    case 2:
        return OFLogger::DEBUG_LOG_LEVEL;
    case 3:
        return OFLogger::INFO_LOG_LEVEL;
    case 4:
        return OFLogger::WARN_LOG_LEVEL;
    case 5:
        return OFLogger::ERROR_LOG_LEVEL;
    case 6:
        return OFLogger::FATAL_LOG_LEVEL;
    default:
        break;
    }
    // An unknown number is reported and treated as fatal, so a message with a mistaken level is
    // not lost among the quiet ones.
    OFLOG_FATAL(logger(), "Unknown loglevel " << engineLevel);
    return OFLogger::FATAL_LOG_LEVEL;
}

bool D2OpenJpegLog::enabled(int engineLevel)
{
    return logger().isEnabledFor(level(engineLevel));
}

void D2OpenJpegLog::message(int engineLevel, const char* text)
{
    if (!enabled(engineLevel) || text == nullptr)
        return;
    // Engine messages usually end in a line break; it is cut because the output adds one itself.
    std::size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        --length;
    // One call per line, so that lines of decoders on several threads do not interleave.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(std::min<std::size_t>(length, INT_MAX)), text);
}

OFString D2OpenJpegLog::formatMemDump(const void* data, std::size_t length)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    OFString text;
    // Room per line for 32 hex digits, a line break and up to 8 digits of offset.
    text.reserve((length / 16 + 1) * (8 + 33));
    char buffer[24];
    for (std::size_t offset = 0; offset < length; offset += 16)
    {
        // Offset and bytes follow each other without a gap. Twenty bytes give two lines, starting
        // with 0000 and 0010, the second with four bytes.
        std::snprintf(buffer, sizeof buffer, "%04zx", offset);
        text += buffer;
        for (std::size_t i = offset; i < length && i < offset + 16; ++i)
        {
            std::snprintf(buffer, sizeof buffer, "%02x", bytes[i]);
            text += buffer;
        }
        text += '\n';
    }
    return text;
}

void D2OpenJpegLog::memDump(int engineLevel, const void* data, std::size_t length)
{
    const OFLogger::LogLevel logLevel = level(engineLevel);
    OFLogger engineLogger = logger();
    // The dump is built only if it will be logged, as it is costly for large buffers.
    if (engineLogger.isEnabledFor(logLevel))
        engineLogger.forcedLog(logLevel, formatMemDump(data, length), __FILE__, __LINE__);
}

namespace
{

void LogError(const char* text, void*) { D2OpenJpegLog::message(5, text); }
void LogWarning(const char* text, void*) { D2OpenJpegLog::message(4, text); }
// The engine's information messages are lowered to debug level.
void LogInfo(const char* text, void*) { D2OpenJpegLog::message(2, text); }

} // namespace

void D2OpenJpegLog::attach(opj_codec_t* codec)
{
    opj_set_error_handler(codec, LogError, nullptr);
    opj_set_warning_handler(codec, LogWarning, nullptr);
    opj_set_info_handler(codec, LogInfo, nullptr);
}
