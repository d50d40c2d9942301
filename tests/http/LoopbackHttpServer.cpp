#include "tests/http/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testhttp {
namespace {

// How long a connection may take to send its request head.
constexpr int requestLimitMs = 2000;
constexpr std::size_t requestHeadLimit = 16384;
constexpr std::size_t endlessPiece = 65536;

// What is left of the time until end, for poll; zero or less once it has come.
std::chrono::milliseconds timeLeftUntil(std::chrono::steady_clock::time_point end) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
}

// The request's head, or empty when the client sends none in time.
std::string readRequestHead(int connection) {
    std::string head;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(requestLimitMs);
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < requestHeadLimit) {
        const auto left = timeLeftUntil(end);
        pollfd ready{connection, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return {};
        }
        char buffer[2048];
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return {};
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    default:
        return "Not Found";
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Mode mode, std::chrono::seconds lifetime)
    : mode(mode), end(std::chrono::steady_clock::now() + lifetime) {
    // A proxy set for the machine must not stand between a test and its own server.
    const char* noProxy = std::getenv("no_proxy");
    if (noProxy == nullptr || std::string(noProxy).find("127.0.0.1") == std::string::npos) {
        const std::string hosts =
            noProxy == nullptr || *noProxy == '\0' ? "127.0.0.1" : std::string(noProxy) + ",127.0.0.1";
        ::setenv("no_proxy", hosts.c_str(), 1);
    }
    listenSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = 0;
    socklen_t length = sizeof local;
    int pipeEnds[2] = {-1, -1};
    if (listenSocket < 0 || ::bind(listenSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(listenSocket, 16) != 0 ||
        ::getsockname(listenSocket, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        if (listenSocket >= 0) {
            ::close(listenSocket);
        }
        throw std::runtime_error("the loopback HTTP server cannot listen");
    }
    wakeRead = pipeEnds[0];
    wakeWrite = pipeEnds[1];
    listenPort = ntohs(local.sin_port);
    thread = std::thread([this] { run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    const char wake = 1;
    (void)!::write(wakeWrite, &wake, 1);
    thread.join();
    ::close(listenSocket);
    ::close(wakeRead);
    ::close(wakeWrite);
}

void LoopbackHttpServer::serve(const std::string& path, const std::string& body, Delivery delivery) {
    std::lock_guard lock(mutex);
    routes[path] = Route{200, body, {}, delivery};
}

void LoopbackHttpServer::redirect(const std::string& path, const std::string& location) {
    std::lock_guard lock(mutex);
    routes[path] = Route{302, {}, location};
}

void LoopbackHttpServer::setMode(Mode newMode) {
    std::lock_guard lock(mutex);
    mode = newMode;
}

std::string LoopbackHttpServer::host() const {
    return "127.0.0.1:" + std::to_string(listenPort);
}

std::string LoopbackHttpServer::address(const std::string& path) const {
    return "http://" + host() + path;
}

std::vector<std::string> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex);
    return requested;
}

void LoopbackHttpServer::run() {
    for (;;) {
        const auto left = timeLeftUntil(end);
        if (left.count() <= 0) {
            break;
        }
        pollfd ready[2] = {{listenSocket, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        if (::poll(ready, 2, static_cast<int>(left.count())) < 0 || (ready[1].revents & POLLIN) != 0) {
            break;
        }
        if ((ready[0].revents & POLLIN) == 0) {
            continue;
        }
        const int connection = ::accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            answer(connection);
        }
    }
    for (int connection : silentConnections) {
        ::close(connection);
    }
    silentConnections.clear();
}

void LoopbackHttpServer::answer(int connection) {
    Mode current;
    {
        std::lock_guard lock(mutex);
        current = mode;
    }
    if (current == Mode::CloseAtOnce) {
        ::close(connection);
        return;
    }
    const std::string head = readRequestHead(connection);
    // "GET /path HTTP/1.1"
    const std::size_t pathStart = head.find(' ');
    const std::size_t pathEnd = pathStart == std::string::npos ? pathStart : head.find(' ', pathStart + 1);
    const std::string path =
        pathEnd == std::string::npos ? std::string() : head.substr(pathStart + 1, pathEnd - pathStart - 1);
    Route route{404, "not found", {}};
    {
        std::lock_guard lock(mutex);
        requested.push_back(path);
        if (const auto found = routes.find(path); found != routes.end()) {
            route = found->second;
        }
    }
    if (current == Mode::Silent) {
        silentConnections.push_back(connection);
        return;
    }
    std::string response = "HTTP/1.1 " + std::to_string(route.status) + " " + reasonPhrase(route.status) + "\r\n";
    if (!route.location.empty()) {
        response += "Location: " + route.location + "\r\n";
    }
    if (route.delivery == Delivery::Whole || route.delivery == Delivery::Trickle) {
        response += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
    }
    response += "Connection: close\r\n\r\n";
    switch (route.delivery) {
    case Delivery::Whole:
    case Delivery::WithoutLength:
        response += route.body;
        sendUnlessStopped(connection, response.data(), response.size());
        break;
    case Delivery::Trickle:
        if (sendUnlessStopped(connection, response.data(), response.size())) {
            for (std::size_t at = 0; at < route.body.size(); ++at) {
                if (!pause(trickleInterval) || !sendUnlessStopped(connection, route.body.data() + at, 1)) {
                    break;
                }
            }
        }
        break;
    case Delivery::Endless:
        if (route.body.empty()) {
            route.body = "endless";
        }
        // Sent in large pieces, as a fast server would.
        std::string piece;
        while (piece.size() < endlessPiece) {
            piece += route.body;
        }
        if (sendUnlessStopped(connection, response.data(), response.size())) {
            for (std::size_t sent = 0; sent < endlessCeiling; sent += piece.size()) {
                if (!sendUnlessStopped(connection, piece.data(), piece.size())) {
                    break;
                }
            }
        }
        break;
    }
    ::shutdown(connection, SHUT_WR);
    ::close(connection);
}

// Sends all of bytes; false when the client has gone, or the server is told to stop
// or reaches its lifetime first.
bool LoopbackHttpServer::sendUnlessStopped(int connection, const char* bytes, std::size_t size) const {
    std::size_t sent = 0;
    while (sent < size) {
        const auto left = timeLeftUntil(end);
        pollfd ready[2] = {{connection, POLLOUT, 0}, {wakeRead, POLLIN, 0}};
        if (left.count() <= 0 || ::poll(ready, 2, static_cast<int>(left.count())) <= 0 ||
            (ready[1].revents & POLLIN) != 0) {
            return false;
        }
        const ssize_t n = ::send(connection, bytes + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Waits for time; false when the server is told to stop or reaches its lifetime first.
bool LoopbackHttpServer::pause(std::chrono::milliseconds time) const {
    if (timeLeftUntil(end) <= time) {
        return false;
    }
    pollfd ready{wakeRead, POLLIN, 0};
    return ::poll(&ready, 1, static_cast<int>(time.count())) == 0;
}

} // namespace testhttp
