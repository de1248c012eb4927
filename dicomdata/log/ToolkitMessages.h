#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace QevDatapackage
{

/// While one lives, the DICOM toolkit's parser and decoders let through only their first few
/// messages logged on this thread (and only while the scan it reads for has some left, FileLines); the rest are
/// counted, and one line says how many were left out. The toolkit warns
/// once per element it finds odd (out of tag order, of odd length, repeated ...), so a file of a
/// million such elements would otherwise write a million lines. The innermost one on a thread
/// counts; the workers of one read count in its own (Lend). Thread-safe.
class ToolkitMessages
{
public:
    /// Enough for every warning a careless writer causes.
    static constexpr std::uint64_t kLetThrough = 10;

    /// The line for the messages left out names `path`.
    explicit ToolkitMessages(std::string path, std::uint64_t letThrough = kLetThrough);
    ~ToolkitMessages();
    ToolkitMessages(const ToolkitMessages&) = delete;
    ToolkitMessages& operator=(const ToolkitMessages&) = delete;

    /// Whether the next message of the toolkit on this thread goes to the log (counted otherwise).
    static bool Admit();

    /// The innermost one on this thread; null when none.
    static ToolkitMessages* Current();

    /// Makes `messages` (another thread's, or null for none) the innermost on this thread while it
    /// lives: the workers of one read count their messages in that read's.
    class Lend
    {
    public:
        explicit Lend(ToolkitMessages* messages);
        ~Lend();
        Lend(const Lend&) = delete;
        Lend& operator=(const Lend&) = delete;

    private:
        ToolkitMessages* m_outer;
    };

    /// While one lives, what the toolkit says that `messages` (null: none) would count, on any
    /// thread it is lent to, is held back: a decoding whose result may be thrown away says it. When
    /// it ends, the messages are logged (and counted) as they would have been, unless Drop() threw
    /// them away with that result.
    class Held
    {
    public:
        explicit Held(ToolkitMessages* messages);
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

        /// Throws away what was held and holds nothing more.
        void Drop();

    private:
        ToolkitMessages* m_messages;
    };

    /// Keeps `log` (logging one message) when the innermost one on this thread holds messages back.
    static bool HoldBack(std::function<void()> log);

private:
    bool AdmitOne();

    std::string m_path;
    std::uint64_t m_letThrough;
    std::uint64_t m_passed = 0;
    std::uint64_t m_leftOut = 0;
    ToolkitMessages* m_outer;
    bool m_holding = false;
    std::vector<std::function<void()>> m_held;
    std::uint64_t m_heldOver = 0; ///< held beyond what could be let through: only counted
    std::mutex m_mutex;
};

} // namespace QevDatapackage
