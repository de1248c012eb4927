/*
 * Writes a text report when one of five fatal signals hits the process. Install works ahead in
 * ordinary code: it puts the folder, the times and the build lines into globals, loads backtrace
 * and sets the handler, while PrepareThread gives the calling thread a signal stack. At the crash
 * OnFatalSignal lets WriteReport put the report together from those globals in fixed buffers, as
 * the heap may be what broke, and then raises the signal again so that the process still ends by
 * it.
 */
#include "shell/CrashReport.h"

#include "dicomdata/memory/PixelThreads.h"
#include "foundation/Thread.h"
#include "shell/BuildRevision.h"
#include "shell/RecentLogLines.h"
#include "shell/ShellLogger.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <elf.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <memory>
#include <new>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

// Everything the signal handler touches is prepared at installation: it may only call
// async-signal-safe functions and must not allocate.
namespace
{
// SIGABRT covers abort(), and with it failed assertions and uncaught exceptions, which end there
// by default.
constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kPathCapacity = 4096;

char g_folder[kPathCapacity] = {};
CrashReport::CivilTime g_executableCreatedUtc;
// Kept because localtime_r is not async-signal-safe. A change to or from summer time after
// installation does not move it.
long g_localOffsetSeconds = 0; // local time minus UTC, as it was at installation
bool g_installed = false;
// The lines of the report that never change, written at installation.
char g_buildLines[512] = {};
// Room for the handler's own frames, backtrace and the dynamic loader behind backtrace_symbols_fd.
constexpr size_t kSignalStackSize = 64 * 1024;

// Appends text to a fixed buffer, never past its end; the buffer stays zero-terminated.
class FixedText
{
public:
    // The capacity must be at least 1, since the terminator is written at once. The buffer stays
    // the caller's and must outlive this object.
    FixedText(char* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) { m_buffer[0] = 0; }

    void Add(const char* text)
    {
        // One byte is held back for the terminator: a buffer of 4 takes "abc" from "abcdef" and
        // drops the rest without a sign.
        while (*text && m_length + 1 < m_capacity)
            m_buffer[m_length++] = *text++;
        m_buffer[m_length] = 0;
    }
    // Takes the digits from the low end, pads with zeros and turns them round: 7 with a minimum of
    // 2 gives "07". The do loop runs at least once, so 0 comes out as "0", and 24 places are
    // enough for the 20 digits of the largest 64-bit value.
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
    void AddSigned(long long value)
    {
        if (value < 0)
            Add("-");
        // Negated as unsigned, because -value overflows for the smallest long long. For -6 the
        // cast gives 2^64 - 6, and 0 minus that wraps to 6.
        AddDecimal(value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value));
    }
    // Writes every digit, leading zeros included, from the top one down. With 8-byte pointers the
    // first shift is 60 and the last 0, and the value 31 gives 0x000000000000001f.
    void AddHex(std::uintptr_t value)
    {
        char digits[2 + 2 * sizeof(value) + 1] = "0x";
        for (size_t i = 0; i < 2 * sizeof(value); ++i)
            digits[2 + i] = "0123456789abcdef"[(value >> (4 * (2 * sizeof(value) - 1 - i))) & 0xF];
        digits[sizeof(digits) - 1] = 0;
        Add(digits);
    }
    // Adds the time as digits without separators, 14 of them for a four-digit year, so that names
    // sort by time: the epoch gives 19700101000000. A year below zero is written as 0000.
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

// Used by the handler and by FileName, so both arrive at the same name; it allocates nothing. With
// the executable's time in front, the reports of one executable sort together.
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

// The name of a signal's si_code; null for one this table does not know.
const char* CodeName(int signal, int code)
{
    struct Code
    {
        int signal; // 0: any signal
        int code;
        const char* name;
    };
    static constexpr auto named = [](int signal, int code, const char* name) { return Code{signal, code, name}; };
// The name is the constant's own.
#define NAMED_CODE(signal, code) named(signal, code, #code)
    // constexpr, so the table exists before the program starts and the handler meets no static
    // that still has to be initialised.
    static constexpr Code kCodes[] = {
        NAMED_CODE(0, SI_USER),
        NAMED_CODE(0, SI_KERNEL),
        NAMED_CODE(0, SI_QUEUE),
        NAMED_CODE(0, SI_TIMER),
        NAMED_CODE(0, SI_MESGQ),
        NAMED_CODE(0, SI_ASYNCIO),
        NAMED_CODE(0, SI_SIGIO),
        NAMED_CODE(0, SI_TKILL),
        NAMED_CODE(SIGSEGV, SEGV_MAPERR),
        NAMED_CODE(SIGSEGV, SEGV_ACCERR),
        NAMED_CODE(SIGSEGV, SEGV_BNDERR),
        NAMED_CODE(SIGSEGV, SEGV_PKUERR),
        NAMED_CODE(SIGBUS, BUS_ADRALN),
        NAMED_CODE(SIGBUS, BUS_ADRERR),
        NAMED_CODE(SIGBUS, BUS_OBJERR),
        NAMED_CODE(SIGBUS, BUS_MCEERR_AR),
        NAMED_CODE(SIGBUS, BUS_MCEERR_AO),
        NAMED_CODE(SIGFPE, FPE_INTDIV),
        NAMED_CODE(SIGFPE, FPE_INTOVF),
        NAMED_CODE(SIGFPE, FPE_FLTDIV),
        NAMED_CODE(SIGFPE, FPE_FLTOVF),
        NAMED_CODE(SIGFPE, FPE_FLTUND),
        NAMED_CODE(SIGFPE, FPE_FLTRES),
        NAMED_CODE(SIGFPE, FPE_FLTINV),
        NAMED_CODE(SIGFPE, FPE_FLTSUB),
        NAMED_CODE(SIGILL, ILL_ILLOPC),
        NAMED_CODE(SIGILL, ILL_ILLOPN),
        NAMED_CODE(SIGILL, ILL_ILLADR),
        NAMED_CODE(SIGILL, ILL_ILLTRP),
        NAMED_CODE(SIGILL, ILL_PRVOPC),
        NAMED_CODE(SIGILL, ILL_PRVREG),
        NAMED_CODE(SIGILL, ILL_COPROC),
        NAMED_CODE(SIGILL, ILL_BADSTK),
    };
#undef NAMED_CODE
    for (const Code& entry : kCodes)
    {
        // Linux numbers the codes anew for each signal: 1 is SEGV_MAPERR for SIGSEGV but
        // FPE_INTDIV for SIGFPE. The signal must therefore match too, except for the general codes
        // entered under 0.
        if ((entry.signal == 0 || entry.signal == signal) && entry.code == code)
            return entry.name;
    }
    return nullptr;
}

// The faulting instruction's signals carry the address that faulted, the kernel's own codes
// excepted (a general protection fault says nothing of the address).
bool HasFaultAddress(int signal, int code)
{
    const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
    // Codes above 0 come from the kernel, those of 0 and below from a sending process: a SIGSEGV
    // sent with kill has SI_USER, which is 0, and no address.
    return fault && code > 0 && code != SI_KERNEL;
}

// Codes whose si_pid and si_uid name the process that sent the signal.
bool HasSender(int code)
{
    return code == SI_USER || code == SI_TKILL || code == SI_QUEUE;
}

// A write may take only part of the data, so the loop goes on from where it stopped. An error ends
// it quietly, since the handler has nowhere to report one.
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

// A process's name as procfs gives it ("comm"), quoted.
void AddCommandName(FixedText& text, const char* procPath)
{
    // When the process is gone by now or the file cannot be read, nothing is added and the report
    // keeps the bare number.
    const int fd = ::open(procPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char name[32] = {};
    const ssize_t length = ::read(fd, name, sizeof(name) - 1);
    ::close(fd);
    if (length <= 0)
        return;
    name[length] = 0;
    // procfs ends the name with a line feed, which would break the report's line.
    if (char* end = std::strchr(name, '\n'))
        *end = 0;
    text.Add(" \"");
    text.Add(name);
    text.Add("\"");
}

void AddSignalLines(FixedText& text, int signal, const siginfo_t* info)
{
    text.Add("Signal: ");
    text.AddDecimal(static_cast<unsigned long long>(signal));
    text.Add(" (");
    text.Add(SignalName(signal));
    text.Add(")\n");
    if (!info)
        return;
    text.Add("Code: ");
    // Signed, because codes can be negative: abort() and raise() arrive with SI_TKILL, which is
    // -6.
    text.AddSigned(info->si_code);
    if (const char* name = CodeName(signal, info->si_code))
    {
        text.Add(" (");
        text.Add(name);
        text.Add(")");
    }
    text.Add("\n");
    // si_addr and si_pid share storage in siginfo_t, so the code decides which of them may be
    // read. A code of neither kind gets no further line.
    if (HasFaultAddress(signal, info->si_code))
    {
        text.Add("Address: ");
        text.AddHex(reinterpret_cast<std::uintptr_t>(info->si_addr));
        text.Add("\n");
    }
    else if (HasSender(info->si_code))
    {
        text.Add("Sent by: process ");
        text.AddDecimal(static_cast<unsigned long long>(info->si_pid));
        char procPath[64];
        FixedText path(procPath, sizeof(procPath));
        path.Add("/proc/");
        path.AddDecimal(static_cast<unsigned long long>(info->si_pid));
        path.Add("/comm");
        AddCommandName(text, procPath);
        if (info->si_pid == ::getpid())
            text.Add(" (this process)");
        text.Add(", user ");
        text.AddDecimal(static_cast<unsigned long long>(info->si_uid));
        text.Add("\n");
    }
}

void AddThreadLine(FixedText& text)
{
    // On Linux the main thread's id equals the process id, which the test for the main thread
    // below relies on.
    const pid_t thread = ::gettid();
    text.Add("Thread: ");
    text.AddDecimal(static_cast<unsigned long long>(thread));
    char name[17] = {};
    if (::prctl(PR_GET_NAME, name, 0, 0, 0) == 0)
    {
        text.Add(" \"");
        text.Add(name);
        text.Add("\"");
    }
    // The main thread keeps the executable's name: it is the one that runs the windows.
    if (thread == ::getpid())
        text.Add(" (main, UI)");
    text.Add("\n");
}

void WriteReport(int signal, const siginfo_t* info)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The offset is added before the split into fields, so the result reads as local time: with
    // 3600 seconds, 23:30 UTC becomes 00:30 of the next day. FromEpochSeconds is plain arithmetic
    // and can run in the handler.
    const CrashReport::CivilTime local = CrashReport::FromEpochSeconds(now.tv_sec + g_localOffsetSeconds);

    // Static, like the buffers below, to leave the signal stack to backtrace. The 64 bytes beyond
    // the folder's capacity hold the slash, the name of 42 characters and the terminator.
    static char path[kPathCapacity + 64];
    FixedText pathText(path, sizeof(path));
    pathText.Add(g_folder);
    pathText.Add("/");
    AddFileName(pathText, g_executableCreatedUtc, local);

    // A report of the same name, from a crash within the same second, is replaced. O_NOFOLLOW
    // refuses a symbolic link under that name, and 0600 leaves the file to its owner.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;

    static char header[1024];
    FixedText text(header, sizeof(header));
    text.Add("KASTORIN crash report\n");
    text.Add(g_buildLines);
    AddSignalLines(text, signal, info);
    text.Add("Process: ");
    text.AddDecimal(static_cast<unsigned long long>(::getpid()));
    text.Add("\n");
    AddThreadLine(text);
    text.Add("Backtrace:\n");
    // The head goes to the file before the stack is walked, the step most likely to fail when
    // memory is damaged.
    WriteAll(fd, text.Text(), text.Length());

    // At most 128 frames, counted from the innermost. backtrace_symbols_fd writes straight to the
    // file, whereas backtrace_symbols would allocate.
    static void* frames[128];
    const int count = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, count, fd);

    static const char kLogHeading[] = "Last log lines:\n";
    // sizeof counts the closing zero, which must not get into the file.
    WriteAll(fd, kLogHeading, sizeof(kLogHeading) - 1);
    RecentLogLines::Process().WriteTo(fd);
    ::fsync(fd);
    ::close(fd);
}

void OnFatalSignal(int signal, siginfo_t* info, void*)
{
    // Asked at the crash and not at installation, as a debugger may attach at any time. With one
    // attached no report is written, but the signal is still raised.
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
        // A present stack is kept from 16 KiB up, a quarter of the size used here; a smaller one
        // is replaced.
        if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
            current.ss_size >= kSignalStackSize / 4)
            return;
        // nothrow, so that a thread short of memory runs on without a signal stack instead of
        // ending in an exception.
        m_memory.reset(new (std::nothrow) char[kSignalStackSize]);
        if (!m_memory)
            return;
        stack_t stack{};
        stack.ss_sp = m_memory.get();
        stack.ss_size = kSignalStackSize;
        // True only when the kernel took this memory, so the destructor does not switch off a
        // stack installed by others.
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
    // Constructed when a thread first passes here and destroyed when that thread ends, so further
    // calls on the same thread change nothing.
    thread_local ThreadSignalStack stack;
    static_cast<void>(stack);
}

// The executable's GNU build-id note as hex digits into the text; nothing when it has none.
void AddExecutableBuildId(FixedText& text)
{
    const auto visit = [](dl_phdr_info* info, size_t, void* data) -> int {
        FixedText& out = *static_cast<FixedText*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i)
        {
            const ElfW(Phdr)& segment = info->dlpi_phdr[i];
            if (segment.p_type != PT_NOTE)
                continue;
            // The parts of a note are padded to the segment's alignment, 8 or otherwise 4: under
            // 4, a size of 5 takes 8 bytes.
            const size_t align = segment.p_align == 8 ? 8 : 4;
            const auto padded = [align](size_t size) { return (size + align - 1) / align * align; };
            // Segment addresses are relative to where the object was loaded, and dlpi_addr is that
            // shift.
            const char* note = reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr);
            const char* const end = note + segment.p_memsz;
            while (static_cast<size_t>(end - note) >= sizeof(ElfW(Nhdr)))
            {
                ElfW(Nhdr) header;
                std::memcpy(&header, note, sizeof(header));
                const char* name = note + sizeof(header);
                const char* description = name + padded(header.n_namesz);
                // The lengths come from the note itself, so one that would reach past the segment
                // ends the walk before its content is read.
                if (description > end || static_cast<size_t>(end - description) < header.n_descsz)
                    break;
                // The length of 4 counts the zero that closes "GNU".
                if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0)
                {
                    for (size_t byte = 0; byte < header.n_descsz; ++byte)
                    {
                        const auto value = static_cast<unsigned char>(description[byte]);
                        const char digits[3] = {"0123456789abcdef"[value >> 4], "0123456789abcdef"[value & 0xF], 0};
                        out.Add(digits);
                    }
                    return 1;
                }
                note = description + padded(header.n_descsz);
            }
        }
        return 1; // the first object is the executable: look no further
    };
    ::dl_iterate_phdr(visit, &text);
}

// Version, revision and build id never change while the process runs.
void PrepareBuildLines()
{
    FixedText text(g_buildLines, sizeof(g_buildLines));
    text.Add("Version: ");
    text.Add(kBuildVersion);
    text.Add("\nRevision: ");
    text.Add(kBuildRevision);
    text.Add("\nBuild id: ");
    // The walk returns no result of its own: an unchanged length means that no build id was found.
    const size_t before = text.Length();
    AddExecutableBuildId(text);
    if (text.Length() == before)
        text.Add("none");
    text.Add("\n");
}

CrashReport::CivilTime ExecutableCreationTime()
{
    struct statx info{};
    std::int64_t seconds = 0;
    // Not every file system records a creation time; stx_mask tells whether it was filled in, and
    // the modification time stands in otherwise. If statx fails, the time stays at the epoch.
    if (::statx(AT_FDCWD, "/proc/self/exe", 0, STATX_BTIME | STATX_MTIME, &info) == 0)
        seconds = (info.stx_mask & STATX_BTIME) ? info.stx_btime.tv_sec : info.stx_mtime.tv_sec;
    return CrashReport::FromEpochSeconds(seconds);
}
} // namespace

// May be called again: the folder, the times and the build lines are renewed, while the handlers
// and the thread hook are set once. The globals are filled before the first handler is set, so a
// crash right afterwards finds them ready. An unusable folder returns false before anything is
// changed.
bool CrashReport::Install(const std::string& folder)
{
    std::string trimmed = folder;
    // Stops at one character, so that "/" remains a folder.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    if (trimmed.empty() || trimmed.size() >= kPathCapacity)
        return false;
    FixedText folderText(g_folder, sizeof(g_folder));
    folderText.Add(trimmed.c_str());
    g_executableCreatedUtc = ExecutableCreationTime();
    PrepareBuildLines();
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
        // SA_RESETHAND brings back the default action on entry, without which the raise in
        // OnFatalSignal would lead here again. SA_ONSTACK moves the handler to the thread's signal
        // stack, and SA_SIGINFO supplies the siginfo_t.
        action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (const int signal : kFatalSignals)
        {
            if (::sigaction(signal, &action, nullptr) != 0)
                return false;
        }
        // Set only once all the signals have their handler, so after a failure a later call tries
        // them all again.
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
    // The team made now covers the loops to come (PreparePixelThreads). Its workers are named
    // after the thread, so that a report tells whose loop crashed.
    const std::string name = VornDicomCommon::Thread::CurrentName();
    // Linux thread names hold 15 characters: at most 11 of the thread's own and the 4 of ".omp".
    const std::string workerName = name.substr(0, 11) + ".omp";
    const int team = QevDatapackage::PreparePixelThreads([&workerName] {
        GiveThisThreadASignalStack();
        VornDicomCommon::Thread::SetCurrentName(workerName.c_str());
    });
    if (team < QevDatapackage::FullPixelThreadCount())
    {
        // Building and writing the message may throw, and a lost warning must not stop the thread
        // from starting.
        try
        {
            OFLOG_WARN(ShellLogger(),
                       name << ": the address space left holds no OpenMP workers; its loops run on it alone");
        }
        catch (const std::exception&)
        {
        }
    }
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
        // std::tm counts years from 1900 and months from 0: tm_year 70 and tm_mon 0 become 1970
        // and 1.
        return CivilTime{time.tm_year + 1900, time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec};
    };
    return FileName(civil(executableCreatedUtc), civil(crashLocal));
}

CrashReport::CivilTime CrashReport::FromEpochSeconds(std::int64_t seconds)
{
    // Days to civil date after H. Hinnant's algorithm (proleptic Gregorian calendar).
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division rounds toward zero, so times before the epoch need a step back: -1 gives day 0 and
    // rest -1, which become day -1 and 86399, that is 23:59:59.
    if (rest < 0)
    {
        rest += 86400;
        --days;
    }
    // Moves day 0 to 1 March of year 0. With years that begin in March the leap day comes last and
    // does not shift the months before it.
    days += 719468;
    // An era is 400 years or 146097 days; taking off 146096 first makes the division round down
    // for negative days.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365. For the epoch, 719468 days give era 4 and
    // day 135080 of it, then year 369, day 306 of that year and month index 10.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    CivilTime time;
    time.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    // Index 0 is March, so 10 is January and 11 February. These two belong to the March year
    // before, hence the 1 added below: 369 + 1600 + 1 = 1970.
    time.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    time.year = static_cast<int>(yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0));
    time.hour = static_cast<int>(rest / 3600);
    time.minute = static_cast<int>(rest % 3600 / 60);
    time.second = static_cast<int>(rest % 60);
    return time;
}

// Reads the id of the tracing process that Linux gives in TracerPid, which is 0 when there is
// none. It runs in the handler, so it works on a local buffer and allocates nothing. A failure
// counts as no debugger, so the report is written when in doubt.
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
    // One digit is enough: a process id does not begin with 0.
    return *field >= '1' && *field <= '9';
}
