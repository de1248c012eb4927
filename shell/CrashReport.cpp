#include "shell/CrashReport.h"

#include "foundation/Thread.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <memory>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Everything the signal handler touches is prepared at installation: it may only call
// async-signal-safe functions and must not allocate.
namespace
{
constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kPathCapacity = 4096;

char g_folder[kPathCapacity] = {};
CrashReport::CivilTime g_executableCreatedUtc;
long g_localOffsetSeconds = 0; // local time minus UTC, as it was at installation
bool g_installed = false;
// Room for the handler's own frames, backtrace and the dynamic loader behind backtrace_symbols_fd.
constexpr size_t kSignalStackSize = 64 * 1024;

// Appends text to a fixed buffer, never past its end; the buffer stays zero-terminated.
class FixedText
{
public:
    FixedText(char* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) { m_buffer[0] = 0; }

    void Add(const char* text)
    {
        while (*text && m_length + 1 < m_capacity)
            m_buffer[m_length++] = *text++;
        m_buffer[m_length] = 0;
    }
    void AddDecimal(unsigned long long value, int minimumDigits = 1)
    {
        char digits[24];
        int count = 0;
        do
        {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && count < 24);
        while (count < minimumDigits && count < 24)
            digits[count++] = '0';
        char reversed[25];
        for (int i = 0; i < count; ++i)
            reversed[i] = digits[count - 1 - i];
        reversed[count] = 0;
        Add(reversed);
    }
    void AddHex(std::uintptr_t value)
    {
        char digits[2 + 2 * sizeof(value) + 1] = "0x";
        for (size_t i = 0; i < 2 * sizeof(value); ++i)
            digits[2 + i] = "0123456789abcdef"[(value >> (4 * (2 * sizeof(value) - 1 - i))) & 0xF];
        digits[sizeof(digits) - 1] = 0;
        Add(digits);
    }
    void AddTime(const CrashReport::CivilTime& time)
    {
        AddDecimal(static_cast<unsigned long long>(time.year < 0 ? 0 : time.year), 4);
        AddDecimal(static_cast<unsigned long long>(time.month), 2);
        AddDecimal(static_cast<unsigned long long>(time.day), 2);
        AddDecimal(static_cast<unsigned long long>(time.hour), 2);
        AddDecimal(static_cast<unsigned long long>(time.minute), 2);
        AddDecimal(static_cast<unsigned long long>(time.second), 2);
    }
    const char* Text() const { return m_buffer; }
    size_t Length() const { return m_length; }

private:
    char* m_buffer;
    size_t m_capacity;
    size_t m_length = 0;
};

void AddFileName(FixedText& text, const CrashReport::CivilTime& created, const CrashReport::CivilTime& local)
{
    text.Add("KASTORIN-");
    text.AddTime(created);
    text.Add("-");
    text.AddTime(local);
    text.Add(".dmp");
}

const char* SignalName(int signal)
{
    switch (signal)
    {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void WriteAll(int fd, const char* data, size_t length)
{
    while (length > 0)
    {
        const ssize_t written = ::write(fd, data, length);
        if (written <= 0)
            return;
        data += written;
        length -= static_cast<size_t>(written);
    }
}

void WriteReport(int signal, const siginfo_t* info)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const CrashReport::CivilTime local = CrashReport::FromEpochSeconds(now.tv_sec + g_localOffsetSeconds);

    static char path[kPathCapacity + 64];
    FixedText pathText(path, sizeof(path));
    pathText.Add(g_folder);
    pathText.Add("/");
    AddFileName(pathText, g_executableCreatedUtc, local);

    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;

    static char header[512];
    FixedText text(header, sizeof(header));
    text.Add("KASTORIN crash report\nSignal: ");
    text.AddDecimal(static_cast<unsigned long long>(signal));
    text.Add(" (");
    text.Add(SignalName(signal));
    text.Add(")\nAddress: ");
    text.AddHex(info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);
    text.Add("\nProcess: ");
    text.AddDecimal(static_cast<unsigned long long>(::getpid()));
    text.Add("\nBacktrace:\n");
    WriteAll(fd, text.Text(), text.Length());

    static void* frames[128];
    const int count = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, count, fd);
    ::fsync(fd);
    ::close(fd);
}

void OnFatalSignal(int signal, siginfo_t* info, void*)
{
    if (!CrashReport::IsDebuggerAttached())
        WriteReport(signal, info);
    // The handler was reset to the default action on entry: the signal, pending until this
    // returns, ends the process; a fault from an instruction would also recur on return.
    ::raise(signal);
}

// The signal stack of one thread: a stack overflow can only be reported on a stack of its own.
// A thread that has one already (the sanitizers give every thread one) keeps it.
class ThreadSignalStack
{
public:
    ThreadSignalStack()
    {
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
            current.ss_size >= kSignalStackSize / 4)
            return;
        m_memory.reset(new (std::nothrow) char[kSignalStackSize]);
        if (!m_memory)
            return;
        stack_t stack{};
        stack.ss_sp = m_memory.get();
        stack.ss_size = kSignalStackSize;
        m_installed = ::sigaltstack(&stack, nullptr) == 0;
    }
    ~ThreadSignalStack()
    {
        // The thread ends: the kernel must stop using the memory before it goes.
        if (!m_installed)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
    }
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
    std::unique_ptr<char[]> m_memory;
    bool m_installed = false;
};

void GiveThisThreadASignalStack()
{
    thread_local ThreadSignalStack stack;
    static_cast<void>(stack);
}

CrashReport::CivilTime ExecutableCreationTime()
{
    struct statx info{};
    std::int64_t seconds = 0;
    if (::statx(AT_FDCWD, "/proc/self/exe", 0, STATX_BTIME | STATX_MTIME, &info) == 0)
        seconds = (info.stx_mask & STATX_BTIME) ? info.stx_btime.tv_sec : info.stx_mtime.tv_sec;
    return CrashReport::FromEpochSeconds(seconds);
}
} // namespace

bool CrashReport::Install(const std::string& folder)
{
    std::string trimmed = folder;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    if (trimmed.empty() || trimmed.size() >= kPathCapacity)
        return false;
    FixedText folderText(g_folder, sizeof(g_folder));
    folderText.Add(trimmed.c_str());
    g_executableCreatedUtc = ExecutableCreationTime();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    g_localOffsetSeconds = local.tm_gmtoff;

    if (!g_installed)
    {
        // backtrace loads its unwinder on first use, which is not safe inside the handler.
        void* warmUp[4];
        ::backtrace(warmUp, 4);

        struct sigaction action{};
        action.sa_sigaction = &OnFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (const int signal : kFatalSignals)
        {
            if (::sigaction(signal, &action, nullptr) != 0)
                return false;
        }
        g_installed = true;
        // A stack overflow is reported only on a thread with a signal stack: this one, every
        // thread started through foundation's Thread, and the OpenMP workers they fork.
        PrepareThread();
        VornDicomCommon::Thread::SetStartHook(&CrashReport::PrepareThread);
    }
    return true;
}

void CrashReport::PrepareThread()
{
    GiveThisThreadASignalStack();
    // libgomp keeps one team of workers per forking thread and reuses it for every later loop of
    // up to as many threads: giving that team its stacks now covers the pixel loops to come.
    const int workers = std::max(1, omp_get_num_procs());
#pragma omp parallel num_threads(workers)
    GiveThisThreadASignalStack();
}

std::string CrashReport::FileName(const CivilTime& executableCreatedUtc, const CivilTime& crashLocal)
{
    char buffer[128];
    FixedText text(buffer, sizeof(buffer));
    AddFileName(text, executableCreatedUtc, crashLocal);
    return text.Text();
}

std::string CrashReport::FileName(const std::tm& executableCreatedUtc, const std::tm& crashLocal)
{
    const auto civil = [](const std::tm& time) {
        return CivilTime{time.tm_year + 1900, time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec};
    };
    return FileName(civil(executableCreatedUtc), civil(crashLocal));
}

CrashReport::CivilTime CrashReport::FromEpochSeconds(std::int64_t seconds)
{
    // Days to civil date after H. Hinnant's algorithm (proleptic Gregorian calendar).
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0)
    {
        rest += 86400;
        --days;
    }
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    CivilTime time;
    time.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    time.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    time.year = static_cast<int>(yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0));
    time.hour = static_cast<int>(rest / 3600);
    time.minute = static_cast<int>(rest % 3600 / 60);
    time.second = static_cast<int>(rest % 60);
    return time;
}

bool CrashReport::IsDebuggerAttached()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    const ssize_t length = ::read(fd, buffer, sizeof(buffer) - 1);
    ::close(fd);
    if (length <= 0)
        return false;
    buffer[length] = 0;
    const char* field = std::strstr(buffer, "TracerPid:");
    if (!field)
        return false;
    field += std::strlen("TracerPid:");
    while (*field == ' ' || *field == '\t')
        ++field;
    return *field >= '1' && *field <= '9';
}
