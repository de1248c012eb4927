#pragma once

#include "dcmtk/config/osconfig.h"

#include "dcmtk/oflog/oflog.h"
#include "dcmtk/ofstd/ofstring.h"

#include <openjpeg.h>

#include <cstddef>

/// The JPEG 2000 engine's diagnostics. The logger "dcmtk.dcmjp2k.openjpeg" (a child of the module
/// logger, so the application's level applies) decides which messages pass; they are written to
/// standard error, not into the log file (the module's own messages there say which file failed).
/// Memory dumps are logged on it. Engine levels: 1 trace, 2 debug, 3 info, 4 warn, 5 error,
/// 6 fatal. OpenJPEG reports its errors at 5, its warnings at 4 and its progress chatter at 2.
/// Safe from any thread.
class D2OpenJpegLog
{
public:
    static OFLogger logger();
    /// The logger level of an engine level; any other value is logged as unknown and gives FATAL.
    static OFLogger::LogLevel level(int engineLevel);
    static bool enabled(int engineLevel);
    /// Writes one engine message and a newline to standard error when its level is enabled (its
    /// own trailing newline is dropped).
    static void message(int engineLevel, const char* text);
    /// Logs the bytes as one record of hexadecimal lines, when the level is enabled.
    static void memDump(int engineLevel, const void* data, std::size_t length);
    /// The text of memDump: per 16 bytes the offset (at least 4 hex digits) followed directly by
    /// the bytes as 2 hex digits each, and a newline.
    static OFString formatMemDump(const void* data, std::size_t length);
    /// Routes the messages of one engine codec here.
    static void attach(opj_codec_t* codec);
};
