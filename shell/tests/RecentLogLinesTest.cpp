/*
 * Checks that RecentLogLines gives back its last lines whole and in order: after plain adds,
 * beside a writing thread, and from a signal handler that interrupts the writer. Most tests add
 * lines from NumberedLine, let WriteTo send them to an Output, and pass what Output reads back to
 * NumberOf, which tells a whole line from a torn one. The signal test shares its lines, descriptor
 * and count with the handler through globals, which must be set before the first signal is sent.
 */
#include <gtest/gtest.h>

#include "shell/RecentLogLines.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// What WriteTo writes, as lines.
class Output
{
public:
    Output() : m_fd(::memfd_create("recent-log-lines", 0)) {}
    ~Output() { ::close(m_fd); }
    int Fd() const { return m_fd; }
    std::vector<std::string> Lines() const
    {
        std::string text;
        char buffer[4096];
        ssize_t count = 0;
        // Reading at an explicit offset starts from the beginning although WriteTo left the file
        // position at the end, and does not move that position.
        while ((count = ::pread(m_fd, buffer, sizeof(buffer), static_cast<off_t>(text.size()))) > 0)
            text.append(buffer, static_cast<std::size_t>(count));
        // getline would accept a last line without its line end, so that is checked here, before
        // splitting.
        EXPECT_TRUE(text.empty() || text.back() == '\n');
        std::vector<std::string> lines;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
        return lines;
    }

private:
    int m_fd;
};

// A line that says its own number and whose body proves it was copied whole: one letter,
// repeated as often as the number says.
std::string NumberedLine(std::uint64_t number)
{
    return "line " + std::to_string(number) + " " + std::string(number % 300, static_cast<char>('a' + number % 26)) +
           "\n";
}

// The number of a line made by NumberedLine; -1 for one that is not such a line (torn).
long long NumberOf(const std::string& line)
{
    unsigned long long number = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "line %llu %n", &number, &used) != 1)
        return -1;
    // Building the line again from its number catches a wrong length or letter; getline took the
    // line end off, so it is put back first.
    return line + "\n" == NumberedLine(number) ? static_cast<long long>(number) : -1;
}

void Add(RecentLogLines& lines, const std::string& text)
{
    lines.Add(text.data(), text.size());
}
} // namespace

TEST(RecentLogLinesTest, KeepsTheLastFiftyOldestFirstEachEndingALine)
{
    struct Case
    {
        const char* name;
        int added;
    };
    for (const Case& c : {Case{"none", 0}, Case{"a few", 3}, Case{"exactly full", 50}, Case{"overwritten", 137}})
    {
        SCOPED_TRACE(c.name);
        auto lines = std::make_unique<RecentLogLines>();
        for (int i = 0; i < c.added; ++i)
            Add(*lines, NumberedLine(static_cast<std::uint64_t>(i)));
        Output output;
        const int written = lines->WriteTo(output.Fd());
        const std::vector<std::string> read = output.Lines();
        const int kept = std::min(c.added, 50);
        EXPECT_EQ(written, kept);
        ASSERT_EQ(read.size(), static_cast<std::size_t>(kept));
        // With 137 added, 50 are kept, and the numbers must run from 87 to 136.
        for (int i = 0; i < kept; ++i)
            EXPECT_EQ(NumberOf(read[static_cast<std::size_t>(i)]), c.added - kept + i);
    }
}

TEST(RecentLogLinesTest, LongLinesAreCutAndEveryLineEnds)
{
    auto lines = std::make_unique<RecentLogLines>();
    Add(*lines, std::string(RecentLogLines::kLineBytes + 100, 'x') + "\n");
    Add(*lines, "no line end");
    Add(*lines, "two\nlines\n");
    Add(*lines, "");
    Output output;
    // The count is of added entries, not of lines in the text: "two\nlines\n" is one entry but
    // reads back as two lines, so four entries give five.
    EXPECT_EQ(lines->WriteTo(output.Fd()), 4);
    EXPECT_EQ(output.Lines(), (std::vector<std::string>{std::string(RecentLogLines::kLineBytes, 'x'), "no line end",
                                                        "two", "lines", ""}));
}

TEST(RecentLogLinesTest, AReaderBesideAWriterSeesWholeLinesInOrder)
{
    auto lines = std::make_unique<RecentLogLines>();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::uint64_t i = 0; i < 200000; ++i)
            Add(*lines, NumberedLine(i));
        done = true;
    });
    int reads = 0;
    // At least one read takes place even if the writer is done before the loop starts.
    while (!done || reads == 0)
    {
        Output output;
        lines->WriteTo(output.Fd());
        const std::vector<std::string> read = output.Lines();
        ASSERT_LE(read.size(), 50u);
        long long previous = -1;
        for (const std::string& line : read)
        {
            const long long number = NumberOf(line);
            ASSERT_GE(number, 0) << "torn: " << line;
            // Numbers must rise but may skip.
            ASSERT_GT(number, previous);
            previous = number;
        }
        ++reads;
    }
    writer.join();
}

namespace
{
RecentLogLines* g_interrupted = nullptr;
int g_handlerFd = -1;
std::atomic<int> g_handled{0};

void ReadInHandler(int)
{
    g_interrupted->WriteTo(g_handlerFd);
    // Counted only after WriteTo returns, so a changed count means this read's output is complete.
    g_handled.fetch_add(1);
}
} // namespace

TEST(RecentLogLinesTest, ASignalHandlerInterruptingTheWriterReadsWithoutWaiting)
{
    // The crash report reads on whatever thread crashed, possibly in the middle of adding a line:
    // the reader must neither wait for that line nor show it torn.
    auto lines = std::make_unique<RecentLogLines>();
    Output output;
    g_interrupted = lines.get();
    g_handlerFd = output.Fd();
    g_handled = 0;
    struct sigaction action
    {
    };
    struct sigaction previous
    {
    };
    action.sa_handler = &ReadInHandler;
    sigemptyset(&action.sa_mask);
    // Installed before any signal is sent, since the default action of SIGUSR1 ends the process.
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::thread writer([&] {
        for (std::uint64_t i = 0; !stop; ++i)
        {
            Add(*lines, NumberedLine(i));
            started = true;
        }
    });
    // Once one line is in, every read should find something, which the minimum of kSignals lines
    // below relies on.
    while (!started)
        std::this_thread::yield();
    constexpr int kSignals = 300;
    for (int i = 0; i < kSignals; ++i)
    {
        const int before = g_handled.load();
        ::pthread_kill(writer.native_handle(), SIGUSR1);
        // Pending signals of the same kind merge into one, so each must be handled before the next
        // is sent.
        while (g_handled.load() == before)
            std::this_thread::yield();
    }
    stop = true;
    writer.join();
    ::sigaction(SIGUSR1, &previous, nullptr);

    const std::vector<std::string> read = output.Lines();
    EXPECT_GE(read.size(), static_cast<std::size_t>(kSignals));
    // All the reads went into the same file, each starting again at its oldest line, so only
    // wholeness is checked here, not order.
    for (const std::string& line : read)
        ASSERT_GE(NumberOf(line), 0) << "torn: " << line;
}
