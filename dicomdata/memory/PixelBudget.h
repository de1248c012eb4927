#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace QevDatapackage
{

/// The account of what the images of this process hold, against what the process may use
/// (ProcessMemoryBytes): their pixels, compressed or decoded, their datasets and records, and the
/// bytes a deflated file inflates to, in all may take half of it, one file a quarter. The viewer
/// keeps every image of an open folder decoded, a 3D window builds a volume as large as its series
/// beside them, and the viewer, the files being read and the system need the rest.
///
/// A file's pixels are reserved before they are decoded (or, read as stored, before they are
/// kept), so two files read at once cannot both pass what is left; the hold goes with the last
/// holder of the pixels. Thread-safe.
///
/// A decoder's working memory is counted with the pixels it writes before it starts, and given back
/// when it ends; decoders wait for each other, or fewer of a file's run at once, while the account
/// cannot hold more, and a file whose decoding alone cannot fit is refused.
///
/// What is made of those pixels (a volume, the maxima of its projection) is counted in the same
/// account and the same half, not in a share of its own: the half held apart for the viewer, the
/// toolkit's datasets and the system stays theirs whatever the windows show, and the shares of
/// files stay as they were. A series of up to a quarter thus gets its volume beside its pixels.
class PixelBudget
{
    class State;
    struct Count;

public:
    static constexpr std::uint64_t kHeldShare = 2; ///< pixels in all: 1 / 2
    static constexpr std::uint64_t kFileShare = 4; ///< one file: 1 / 4

    /// The rule that refused a count, and the account's figures as it refused: what a status line
    /// says of a refusal is what refused, not what holds by the time it is said.
    struct Refusal
    {
        enum class Rule
        {
            None,
            FileShare,      ///< more than one file may take
            LeftForImages,  ///< more than is left of what the images may take
            DecoderWorking, ///< the pixels fit what is left, not with their decoders' working memory beside
            NoMemory        ///< the system gave no memory for them
        };
        Rule rule = Rule::None;
        /// What was asked in all (the pixels and their decoders' working memory), and of it the
        /// working memory.
        std::uint64_t bytes = 0;
        std::uint64_t working = 0;
        /// What the rule allows: one file's share, or the share of all images (`held` of it held:
        /// for a decoder, what is held once the decoders running have ended).
        std::uint64_t share = 0;
        std::uint64_t held = 0;

        explicit operator bool() const { return rule != Rule::None; }
        /// What was left of the share.
        std::uint64_t Left() const { return share > held ? share - held : 0; }
    };

    explicit PixelBudget(std::uint64_t processBytes);
    ~PixelBudget();
    PixelBudget(const PixelBudget&) = delete;
    PixelBudget& operator=(const PixelBudget&) = delete;

    /// The account of this process, against ProcessMemoryBytes().
    static PixelBudget& Instance();

    /// Counts `bytes` as held until the hold and every copy of it go. Null when they are more than
    /// one file may take or than is left; `why` then says so, its sentence starting with `what`
    /// ("Decoded pixel data"), and `refusal`, when given, holds the rule and its figures.
    using Hold = std::shared_ptr<const void>;
    Hold Reserve(std::uint64_t bytes, const std::string& what, std::string& why, Refusal* refusal = nullptr);

    /// Counts `bytes` made of pixels that this account holds (a volume, its maxima): only what is
    /// left of the share of all pixels bounds them, since a volume is as large as its series and
    /// no file. Null when they do not fit; `why` then says so, its sentence starting with `what`.
    Hold ReserveBesidePixels(std::uint64_t bytes, const std::string& what, std::string& why,
                             Refusal* refusal = nullptr);
    /// Why ReserveBesidePixels would refuse `bytes` now; empty when they fit. Reserves nothing.
    std::string WhyNotBesidePixels(std::uint64_t bytes, const std::string& what) const;

    /// A count that changes with what it counts (bytes inflated as they come): growing is judged
    /// as a Reserve of the whole would be, shrinking always passes. What it counts stays counted
    /// until it and every hold taken from it go.
    class Reservation
    {
    public:
        explicit Reservation(PixelBudget& budget);
        /// Counts `bytes` from now on; false, with `why` saying why (the cause alone: "one file may
        /// take ...") and `refusal` the rule and figures, when they are more than it counts and
        /// cannot be held, which leaves it as it was.
        bool Resize(std::uint64_t bytes, std::string& why, Refusal* refusal = nullptr);
        std::uint64_t Bytes() const;
        /// A hold of what it counts, now and after a resize.
        Hold Held() const;

    private:
        std::shared_ptr<Count> m_count;
    };

    /// Counts `bytes` a file takes while it is read, beside what it keeps (its bytes and the
    /// toolkit's copy of its values), until the hold goes. Files read side by side wait here for
    /// each other while those being read would together take more than one file may (a file read
    /// alone never waits): the reads of large files on every processor cannot take what the held
    /// pixels leave the process. They start in the order they came, so a large file is not passed
    /// over for ever by small ones that fit beside the files being read.
    /// Null, counting nothing, with `why` saying why, when `bytes` are more than reading one file
    /// may take (MostReadingBytes), alone or not.
    /// Null, counting nothing, once `stopRequested` says stop (it is asked under the account's
    /// lock, before and while it waits; whoever makes it say stop calls WakeReaders after); `why`
    /// is then left empty.
    Hold Reading(std::uint64_t bytes, const std::function<bool()>& stopRequested = {}, std::string* why = nullptr);
    /// The most reading one file may take: twice what one file may, for its bytes (which one file
    /// may take) and the toolkit's copy of them.
    std::uint64_t MostReadingBytes() const;
    /// Has the files waiting to be read, and the decoders waiting to run, ask their stop request again.
    void WakeReaders();
    /// How many files wait to be read.
    std::size_t WaitingReaders() const;

    /// What a file's decoders are counted for: the pixels they write, kept after them as a hold of
    /// Reserve is, and their working memory, counted until `working` goes (the decoders ended).
    struct Decoding
    {
        Hold pixels;
        Hold working;
        /// How many decoders may run at once, of those asked for.
        unsigned decoders = 0;
        /// Why the pixels were refused (null pixels, not a stop).
        Refusal refusal;
    };
    /// Counts `pixels` bytes that up to `decoders` decoders of one file write, each taking `working`
    /// bytes beside them while it runs. Decoders wait here, in the order they came, while the
    /// working memory of those running leaves no room for theirs in what is left of the share of
    /// all pixels: that, what the process may still use, is their share, so that with memory free
    /// every reader decodes. Of the `decoders` as many run as fit, and one always runs when nothing
    /// else decodes. Refused (null pixels, `why` saying why, its sentence starting with `what`) when
    /// the pixels are more than one file may take, or when they and one decoder would not fit even
    /// once every decoder running has ended. Null pixels and an empty `why` once `stopRequested`
    /// says stop (asked under the account's lock, before and while it waits; whoever makes it say
    /// stop calls WakeReaders after).
    Decoding ReserveDecoding(std::uint64_t pixels, std::uint64_t working, unsigned decoders, const std::string& what,
                             std::string& why, const std::function<bool()>& stopRequested = {});
    /// How many decoders wait to run.
    std::size_t WaitingDecoders() const;
    /// The working memory of the decoders running now.
    std::uint64_t WorkingBytes() const;
    /// Called with the decoders ReserveDecoding lets run, on the thread that asked, outside the
    /// account's lock and before it returns: the seam through which tests count the decoders that
    /// run at once. Null by default.
    using DecodersLetRun = std::function<void(unsigned decoders)>;
    void SetDecodersLetRun(DecodersLetRun seam);

    std::uint64_t HeldBytes() const;
    /// What is left of the share of all pixels (MostHeldBytes less HeldBytes).
    std::uint64_t LeftBytes() const;
    std::uint64_t ProcessBytes() const;
    std::uint64_t MostHeldBytes() const;
    std::uint64_t MostFileBytes() const;

    /// Another figure for what the process may use (tests make it small); holds stay as they are.
    void SetProcessBytes(std::uint64_t bytes);

private:
    std::shared_ptr<State> m_state;
};

/// `object`, which now keeps `hold` for as long as it is held.
template <class T>
std::shared_ptr<T> Holding(const std::shared_ptr<T>& object, PixelBudget::Hold hold)
{
    if (!object || !hold)
        return object;
    auto both = std::make_shared<std::pair<std::shared_ptr<T>, PixelBudget::Hold>>(object, std::move(hold));
    return std::shared_ptr<T>(both, object.get());
}

} // namespace QevDatapackage
