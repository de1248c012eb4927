/*
 * Keeps one account of the bytes held for pixels and grants or refuses further ones against two
 * shares of the memory the process may use. Reserve checks and books under the account's mutex and
 * returns a hold; releasing its last copy gives the bytes back. The limits are derived from the
 * process total at each call, so a changed total applies from the next request on.
 */
#include "dicomdata/PixelBudget.h"

#include "foundation/ProcessMemory.h"

#include <algorithm>
#include <mutex>

namespace QevDatapackage
{

class PixelBudget::State
{
public:
    explicit State(std::uint64_t bytes) : processBytes(bytes) {}

    mutable std::mutex mutex;
    std::uint64_t processBytes; // guarded by mutex
    std::uint64_t held = 0;     // guarded by mutex
};

PixelBudget::PixelBudget(std::uint64_t processBytes) : m_state(std::make_shared<State>(processBytes))
{
}

PixelBudget::~PixelBudget() = default;

PixelBudget& PixelBudget::Instance()
{
    static PixelBudget budget(VornDicomCommon::ProcessMemoryBytes());
    return budget;
}

PixelBudget::Hold PixelBudget::Reserve(std::uint64_t bytes, const std::string& what, std::string& why)
{
    State& state = *m_state;
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        const std::uint64_t mostFile = state.processBytes / kFileShare;
        const std::uint64_t mostHeld = state.processBytes / kHeldShare;
        const std::string sizes = what + " of " + std::to_string(bytes) + " bytes cannot be held: ";
        if (bytes > mostFile)
        {
            why = sizes + "one file may take " + std::to_string(mostFile) + " bytes of the memory this process may use";
            return nullptr;
        }
        // Clamping keeps the unsigned subtraction from wrapping when the total was lowered below
        // what is held: with a limit of 100 and 120 held, 0 bytes are left rather than a huge
        // number.
        if (bytes > mostHeld - std::min(mostHeld, state.held))
        {
            why = sizes + "the images open hold " + std::to_string(state.held) + " of the " + std::to_string(mostHeld) +
                  " bytes their pixels may take";
            return nullptr;
        }
        state.held += bytes;
    }
    // The hold keeps the account alive: pixels may outlive the budget object at the process's end.
    std::shared_ptr<State> account = m_state;
    // The pointer only makes the hold non-null; the deleter does the work, on whichever thread
    // drops the last copy.
    return std::shared_ptr<const void>(account.get(), [account, bytes](const void*) {
        const std::lock_guard<std::mutex> lock(account->mutex);
        account->held -= bytes;
    });
}

std::uint64_t PixelBudget::HeldBytes() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->held;
}

std::uint64_t PixelBudget::ProcessBytes() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->processBytes;
}

std::uint64_t PixelBudget::MostHeldBytes() const
{
    // ProcessBytes takes the mutex, which is not recursive, so this must not be called with it
    // locked.
    return ProcessBytes() / kHeldShare;
}

std::uint64_t PixelBudget::MostFileBytes() const
{
    return ProcessBytes() / kFileShare;
}

void PixelBudget::SetProcessBytes(std::uint64_t bytes)
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->processBytes = bytes;
}

} // namespace QevDatapackage
