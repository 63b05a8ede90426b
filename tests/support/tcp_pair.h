#pragma once
// Both ends of a TCP connection on loopback, for tests of the caller's line
// on a real socket.
#include <string>

namespace kvtest {

struct TcpPair {
    // The door's end is close-on-exec unless `inheritable` (a host's child
    // takes it over).
    explicit TcpPair(bool inheritable = false);
    ~TcpPair();
    TcpPair(const TcpPair&) = delete;
    TcpPair& operator=(const TcpPair&) = delete;

    int door = -1;
    int caller = -1;
};

// Sends all of `bytes` on fd; throws std::runtime_error when it can't.
void SendAll(int fd, const std::string& bytes);

}  // namespace kvtest
