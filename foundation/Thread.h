#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace VornDicomCommon {

/// Joinable thread with one overridable body. The thread holds no reference to its object:
/// the owner keeps the object alive until it has joined. A derived class whose Run uses its
/// own members joins in its own destructor, before those members go.
class Thread : public std::enable_shared_from_this<Thread>
{
public:
    Thread();
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    /// Starts the thread once; when the platform refuses, the object simply stays without one.
    /// A name, when given, is the thread's name for the system (ps -L, debuggers, crash reports);
    /// only its first 15 characters show.
    void Start(const char* name = nullptr);
    /// Waits for the thread to end; without a thread it returns at once.
    void Join();
    /// Join with a deadline: true once the thread has ended (or when there is none); false, with
    /// the thread left running and still joinable, when the deadline came first.
    bool JoinUntil(std::chrono::steady_clock::time_point deadline);
    /// Id of the attached thread, a default id while there is none.
    std::thread::id GetThreadId() const { return thread_.get_id(); }

    /// Entry of the thread: runs the body of the Thread at param, when not null. Returns 0.
    static unsigned int ThreadProc(void* param);

    /// A function every thread started from here runs first, before its body: the shell's crash
    /// handler gives each thread its own signal stack there. Null removes it; threads already
    /// running keep what they ran. Set once at start-up, before threads start.
    using StartHook = void (*)();
    static void SetStartHook(StartHook hook);

    /// Names the calling thread for the system (first 15 characters); the name of the calling
    /// thread, empty where the system keeps none.
    static void SetCurrentName(const char* name);
    static std::string CurrentName();

protected:
    virtual void Run() = 0;

private:
    struct EndSignal;

    std::thread thread_;
    // Shared with the thread, which may outlive this object (dropped on its own thread).
    std::shared_ptr<EndSignal> end_;
};

} // namespace VornDicomCommon
