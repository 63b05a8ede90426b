/*
 * Makes both ends of a loopback connection in one thread through a short-lived listener, which is
 * closed once the connection has been tried. TcpPair owns the two descriptors and closes them.
 */
#include "tests/support/tcp_pair.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kvtest {

TcpPair::TcpPair(bool inheritable) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    // The port stays 0, so bind() picks a free one, and getsockname() writes it back into a for
    // connect().
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const bool listening = listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                           ::listen(listener, 1) == 0 &&
                           ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    if (listening) {
        caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The listen backlog completes the connection, so connect() returns before accept4() runs.
        if (caller >= 0 && ::connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            door = ::accept4(listener, nullptr, nullptr, inheritable ? 0 : SOCK_CLOEXEC);
    }
    if (listener >= 0) ::close(listener);
    // door is still -1 after any failed step, so this one check covers them all.
    if (door < 0) {
        if (caller >= 0) ::close(caller);
        throw std::runtime_error("no loopback TCP connection");
    }
}

TcpPair::~TcpPair() {
    if (door >= 0) ::close(door);
    if (caller >= 0) ::close(caller);
}

void SendAll(int fd, const std::string& bytes) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test program.
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("send on the test socket fell short");
}

}  // namespace kvtest
