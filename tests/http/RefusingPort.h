// A loopback port on which connections are refused at once: bound, so no other program
// can take it while this object lives, but never listening.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace testhttp {

class RefusingPort {
public:
    RefusingPort() {
        socketHandle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        if (socketHandle < 0 || ::bind(socketHandle, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::getsockname(socketHandle, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            throw std::runtime_error("no loopback port can be reserved");
        }
        portNumber = ntohs(local.sin_port);
    }
    ~RefusingPort() { ::close(socketHandle); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    // "127.0.0.1:<port>", as a download host setting.
    std::string host() const { return "127.0.0.1:" + std::to_string(portNumber); }

private:
    int socketHandle = -1;
    unsigned short portNumber = 0;
};

} // namespace testhttp
