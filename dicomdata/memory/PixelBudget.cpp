#include "dicomdata/memory/PixelBudget.h"

#include "dicomdata/memory/DecodedPixelSize.h"
#include "foundation/ProcessMemory.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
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
    std::uint64_t reading = 0;  // guarded by mutex
    // The files waiting to be read, in the order they came; guarded by mutex.
    std::deque<std::uint64_t> waiting;
    std::uint64_t nextReader = 0; // guarded by mutex
    std::condition_variable readingEnded;
    // The decoders' working memory, counted in `held` too; guarded by mutex.
    std::uint64_t working = 0;
    // The decoders waiting to run, in the order they came; guarded by mutex.
    std::deque<std::uint64_t> decoders;
    std::uint64_t nextDecoder = 0; // guarded by mutex
    std::condition_variable decodingEnded;
    std::shared_ptr<const PixelBudget::DecodersLetRun> decodersLetRun; // guarded by mutex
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

namespace
{

using Rule = PixelBudget::Refusal::Rule;

// Why `more` bytes, for a count of `whole` in all, cannot be held beside `held` of `processBytes`;
// no rule when they can.
PixelBudget::Refusal Judge(std::uint64_t processBytes, std::uint64_t held, std::uint64_t more, std::uint64_t whole)
{
    PixelBudget::Refusal refusal;
    const std::uint64_t mostFile = processBytes / PixelBudget::kFileShare;
    const std::uint64_t mostHeld = processBytes / PixelBudget::kHeldShare;
    if (whole > mostFile)
        refusal = {Rule::FileShare, whole, 0, mostFile, held};
    else if (more > mostHeld - std::min(mostHeld, held))
        refusal = {Rule::LeftForImages, whole, 0, mostHeld, held};
    return refusal;
}

// The refusal's cause as a reason says it.
std::string Cause(const PixelBudget::Refusal& refusal)
{
    if (refusal.rule == Rule::FileShare)
        return "one file may take " + std::to_string(refusal.share) + " bytes of the memory this process may use";
    return "the images open hold " + std::to_string(refusal.held) + " of the " + std::to_string(refusal.share) +
           " bytes they may take";
}

} // namespace

// What one hold or reservation counts; given back when the last of its holders goes. The count
// keeps the account alive: pixels may outlive the budget object at the process's end.
struct PixelBudget::Count
{
    explicit Count(std::shared_ptr<State> account) : account(std::move(account)) {}
    ~Count()
    {
        const std::lock_guard<std::mutex> lock(account->mutex);
        account->held -= bytes;
    }
    Count(const Count&) = delete;
    Count& operator=(const Count&) = delete;

    // Under the account's mutex: `to` bytes from now on, unless growing to them cannot be held.
    Refusal Resize(std::uint64_t to)
    {
        if (to > bytes)
        {
            const Refusal refusal = Judge(account->processBytes, account->held, to - bytes, to);
            if (refusal)
                return refusal;
        }
        account->held = account->held - bytes + to;
        bytes = to;
        return Refusal();
    }

    const std::shared_ptr<State> account;
    std::uint64_t bytes = 0; // guarded by the account's mutex
};

PixelBudget::Hold PixelBudget::Reserve(std::uint64_t bytes, const std::string& what, std::string& why, Refusal* refusal)
{
    // Made before it counts anything: a failed allocation leaves the account as it was.
    auto count = std::make_shared<Count>(m_state);
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    const Refusal refused = count->Resize(bytes);
    if (refused)
    {
        why = what + " of " + std::to_string(bytes) + " bytes cannot be held: " + Cause(refused);
        if (refusal)
            *refusal = refused;
        return nullptr;
    }
    return count;
}

PixelBudget::Reservation::Reservation(PixelBudget& budget) : m_count(std::make_shared<Count>(budget.m_state))
{
}

bool PixelBudget::Reservation::Resize(std::uint64_t bytes, std::string& why, Refusal* refusal)
{
    const std::lock_guard<std::mutex> lock(m_count->account->mutex);
    const Refusal refused = m_count->Resize(bytes);
    if (!refused)
        return true;
    why = Cause(refused);
    if (refusal)
        *refusal = refused;
    return false;
}

std::uint64_t PixelBudget::Reservation::Bytes() const
{
    const std::lock_guard<std::mutex> lock(m_count->account->mutex);
    return m_count->bytes;
}

PixelBudget::Hold PixelBudget::Reservation::Held() const
{
    return m_count;
}

namespace
{

// What one file being read takes (`count` is the account's reading), or the working memory of a
// file's decoders (its working, `inHeld`: counted in what is held too); given back, and those
// waiting (`ended`) woken, when it goes.
template <class State>
struct WaitedForCount
{
    WaitedForCount(std::shared_ptr<State> account, std::uint64_t State::*count, std::condition_variable State::*ended,
                   bool inHeld)
        : account(std::move(account)), count(count), ended(ended), inHeld(inHeld)
    {
    }
    ~WaitedForCount()
    {
        {
            const std::lock_guard<std::mutex> lock(account->mutex);
            (*account).*count -= bytes;
            if (inHeld)
                account->held -= bytes;
        }
        ((*account).*ended).notify_all();
    }
    WaitedForCount(const WaitedForCount&) = delete;
    WaitedForCount& operator=(const WaitedForCount&) = delete;

    const std::shared_ptr<State> account;
    std::uint64_t State::*const count;
    std::condition_variable State::*const ended;
    const bool inHeld;
    std::uint64_t bytes = 0; // guarded by the account's mutex
};

// Waits in `line`, woken by `changed`, until `done` says so, asked whether this one leads the line;
// then leaves it, and wakes the next when it led. What `done` throws (a stop request) leaves the
// line too: it must not hold up those behind it.
template <class Done>
void WaitInLine(std::unique_lock<std::mutex>& lock, std::deque<std::uint64_t>& line, std::uint64_t& next,
                std::condition_variable& changed, Done done)
{
    const std::uint64_t ticket = next++;
    line.push_back(ticket);
    const auto leave = [&] {
        const bool first = line.front() == ticket;
        line.erase(std::find(line.begin(), line.end(), ticket));
        if (first)
            changed.notify_all();
    };
    try
    {
        changed.wait(lock, [&] { return done(line.front() == ticket); });
    }
    catch (...)
    {
        leave();
        throw;
    }
    leave();
}

} // namespace

namespace
{

std::uint64_t MostReading(std::uint64_t processBytes)
{
    return 2 * (processBytes / PixelBudget::kFileShare);
}

} // namespace

PixelBudget::Hold PixelBudget::Reading(std::uint64_t bytes, const std::function<bool()>& stopRequested,
                                       std::string* why)
{
    // Made before it counts anything: a failed allocation leaves the account as it was.
    auto count = std::make_shared<WaitedForCount<State>>(m_state, &State::reading, &State::readingEnded, false);
    std::unique_lock<std::mutex> lock(m_state->mutex);
    State& state = *m_state;
    bool stopped = false;
    bool refused = false;
    // One alone is counted too: what cannot be read within the budget is refused, not let through.
    WaitInLine(lock, state.waiting, state.nextReader, state.readingEnded, [&](bool first) {
        stopped = stopRequested && stopRequested();
        refused = !stopped && bytes > MostReading(state.processBytes);
        return stopped || refused ||
               (first && (state.reading == 0 || state.reading + bytes <= state.processBytes / kFileShare));
    });
    if (stopped)
        return nullptr;
    if (refused)
    {
        if (why)
            *why = "one file may take " + std::to_string(state.processBytes / kFileShare) +
                   " bytes of the memory this process may use";
        return nullptr;
    }
    state.reading += bytes;
    count->bytes = bytes;
    return count;
}

std::uint64_t PixelBudget::MostReadingBytes() const
{
    return MostReading(ProcessBytes());
}

void PixelBudget::WakeReaders()
{
    // Under the lock: a reader that has just found no stop is waiting by the time it is woken.
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->readingEnded.notify_all();
    m_state->decodingEnded.notify_all();
}

std::size_t PixelBudget::WaitingReaders() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->waiting.size();
}

namespace
{

// How many of `decoders` decoders, each taking `working` bytes beside the `pixels` they write, fit
// now beside `held` bytes within `mostHeld`: what is left holds them.
std::uint64_t DecodersThatFit(std::uint64_t pixels, std::uint64_t working, std::uint64_t decoders,
                              std::uint64_t mostHeld, std::uint64_t held)
{
    const std::uint64_t left = mostHeld - std::min(mostHeld, held);
    if (pixels > left)
        return 0;
    if (working == 0)
        return decoders;
    return std::min(decoders, (left - pixels) / working);
}

} // namespace

PixelBudget::Decoding PixelBudget::ReserveDecoding(std::uint64_t pixels, std::uint64_t working, unsigned decoders,
                                                   const std::string& what, std::string& why,
                                                   const std::function<bool()>& stopRequested)
{
    // Made before they count anything: a failed allocation leaves the account as it was.
    auto pixelCount = std::make_shared<Count>(m_state);
    auto workingCount = std::make_shared<WaitedForCount<State>>(m_state, &State::working, &State::decodingEnded, true);
    decoders = std::max(decoders, 1u);
    std::unique_lock<std::mutex> lock(m_state->mutex);
    State& state = *m_state;
    bool stopped = false;
    Refusal refused;
    std::uint64_t granted = 0;
    WaitInLine(lock, state.decoders, state.nextDecoder, state.decodingEnded, [&](bool first) {
        stopped = stopRequested && stopRequested();
        if (stopped)
            return true;
        // What they would take once every decoder running has ended.
        const std::uint64_t kept = state.held - state.working;
        refused = Judge(state.processBytes, kept, SizeSum(pixels, working), pixels);
        if (refused)
            return true;
        if (!first)
            return false;
        granted = DecodersThatFit(pixels, working, decoders, state.processBytes / kHeldShare, state.held);
        return granted > 0;
    });
    Decoding decoding;
    if (stopped)
        return decoding;
    if (refused)
    {
        // Past the share of one file the pixels alone are refused, as Reserve refuses them.
        if (refused.rule == Rule::FileShare)
            why = what + " of " + std::to_string(pixels) + " bytes cannot be held: " + Cause(refused);
        else
        {
            refused.bytes = SizeSum(pixels, working);
            refused.working = working;
            if (working > 0 && pixels <= refused.Left())
                refused.rule = Rule::DecoderWorking;
            why = what + " of " + std::to_string(pixels) +
                  " bytes cannot be held while they are decoded: their decoder takes " + std::to_string(working) +
                  " bytes beside them, and " + Cause(refused);
        }
        decoding.refusal = refused;
        return decoding;
    }
    const std::uint64_t workingBytes = SizeProduct(working, granted);
    pixelCount->bytes = pixels;
    workingCount->bytes = workingBytes;
    state.held += pixels + workingBytes;
    state.working += workingBytes;
    decoding.pixels = std::move(pixelCount);
    decoding.working = std::move(workingCount);
    decoding.decoders = static_cast<unsigned>(granted);
    if (const std::shared_ptr<const DecodersLetRun> seam = state.decodersLetRun)
    {
        lock.unlock();
        (*seam)(decoding.decoders);
    }
    return decoding;
}

std::size_t PixelBudget::WaitingDecoders() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->decoders.size();
}

std::uint64_t PixelBudget::WorkingBytes() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->working;
}

void PixelBudget::SetDecodersLetRun(DecodersLetRun seam)
{
    auto shared = seam ? std::make_shared<const DecodersLetRun>(std::move(seam)) : nullptr;
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->decodersLetRun = std::move(shared);
}

namespace
{

// Why `bytes` do not fit beside `held` within `mostHeld`; empty when they do.
std::string BesidePixelsRefusal(std::uint64_t bytes, std::uint64_t held, std::uint64_t mostHeld,
                                const std::string& what, PixelBudget::Refusal* refusal = nullptr)
{
    if (bytes <= mostHeld - std::min(mostHeld, held))
        return std::string();
    if (refusal)
        *refusal = {Rule::LeftForImages, bytes, 0, mostHeld, held};
    return what + " of " + std::to_string(bytes) + " bytes cannot be held: the images and volumes open hold " +
           std::to_string(held) + " of the " + std::to_string(mostHeld) + " bytes they may take";
}

} // namespace

PixelBudget::Hold PixelBudget::ReserveBesidePixels(std::uint64_t bytes, const std::string& what, std::string& why,
                                                   Refusal* refusal)
{
    std::shared_ptr<State> account = m_state;
    {
        const std::lock_guard<std::mutex> lock(account->mutex);
        why = BesidePixelsRefusal(bytes, account->held, account->processBytes / kHeldShare, what, refusal);
        if (!why.empty())
            return nullptr;
        account->held += bytes;
    }
    return std::shared_ptr<const void>(account.get(), [account, bytes](const void*) {
        const std::lock_guard<std::mutex> lock(account->mutex);
        account->held -= bytes;
    });
}

std::string PixelBudget::WhyNotBesidePixels(std::uint64_t bytes, const std::string& what) const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return BesidePixelsRefusal(bytes, m_state->held, m_state->processBytes / kHeldShare, what);
}

std::uint64_t PixelBudget::HeldBytes() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->held;
}

std::uint64_t PixelBudget::LeftBytes() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    const std::uint64_t mostHeld = m_state->processBytes / kHeldShare;
    return mostHeld - std::min(mostHeld, m_state->held);
}

std::uint64_t PixelBudget::ProcessBytes() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->processBytes;
}

std::uint64_t PixelBudget::MostHeldBytes() const
{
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
