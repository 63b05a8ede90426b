#pragma once
// Output held back and handed to a device in bursts: a screen in a few
// write() calls instead of one per byte. A burst goes out before the door
// stops to wait or to work, so text is on the line whenever it does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

class Channels;

// Past this many held bytes a burst goes out without waiting for a reason.
inline constexpr std::size_t kBurstLimit = std::size_t{64} * 1024;

class Burst {
public:
    void Add(std::uint8_t b) { bytes_.push_back(static_cast<char>(b)); }
    void Add(std::string_view text) { bytes_.append(text); }
    std::size_t size() const { return bytes_.size() - sent_; }
    bool empty() const { return size() == 0; }

    // Writes what is held to fd, carrying on after short writes, EINTR and
    // EAGAIN (waiting for room) until it is all out. A failed write throws
    // FatalIoError with `what`, a signal that ends the call throws as
    // ThrowIfSignalled does; what was written before stays written and is
    // never sent twice.
    void WriteOut(int fd, const char* what);
    // The last burst on the way out of a failed or signalled run: as much as
    // fd takes within kExitWaitMs, never waiting on a reader that is gone or
    // stuck. Gives up quietly at an error or a further signal.
    void WriteOutAtExit(int fd) noexcept;

private:
    void Sent(std::size_t n);

    std::string bytes_;
    std::size_t sent_ = 0;
};

inline constexpr int kExitWaitMs = 2000;

// The channels whose held output FlushChannels writes out (nullptr: none).
// One per process: the file and lock functions, which know no session, call
// FlushChannels before they touch a file.
void SetFlushedChannels(Channels* channels);
Channels* FlushedChannels();
void FlushChannels();

}  // namespace kv
