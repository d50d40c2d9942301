// A small HTTP server for tests, on 127.0.0.1 at a free port, serving from its own
// thread until it is destroyed or its lifetime ends (it then stops by itself, so a
// test that hangs never leaves it running). It serves given bytes at given paths,
// whole, without a length, trickling or without end; answers redirects, and 404 for
// any other path; or, for every connection, closes at once or accepts and stays silent.
// It answers one connection at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testhttp {

class LoopbackHttpServer {
public:
    enum class Mode {
        Serve,       // answers each request from the routes
        CloseAtOnce, // accepts and closes without reading or answering
        Silent,      // accepts, reads, and never answers
    };

    // How a route's body is sent.
    enum class Delivery {
        Whole,         // with its Content-Length, at once
        WithoutLength, // at once, its end shown only by closing the connection
        Trickle,       // with its Content-Length, 2 bytes a second (trickleInterval a byte)
        Endless,       // without a length, the body again and again until the client
                       // closes, the server ends, or endlessCeiling bytes have gone
    };
    static constexpr std::chrono::milliseconds trickleInterval{500};
    static constexpr std::size_t endlessCeiling = 256 * 1024 * 1024;

    explicit LoopbackHttpServer(Mode mode = Mode::Serve,
                                std::chrono::seconds lifetime = std::chrono::seconds(120));
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // path: the request's path ("/Download/versions.txt"). Any thread.
    void serve(const std::string& path, const std::string& body, Delivery delivery = Delivery::Whole);
    // Answers 302 with a Location header (another path here, or any address).
    void redirect(const std::string& path, const std::string& location);
    void setMode(Mode mode);

    uint16_t port() const { return listenPort; }
    // "127.0.0.1:<port>", as a download host setting.
    std::string host() const;
    // "http://127.0.0.1:<port>" + path.
    std::string address(const std::string& path) const;
    // The paths asked for so far, in order.
    std::vector<std::string> requests() const;

private:
    struct Route {
        int status = 200;
        std::string body;
        std::string location;
        Delivery delivery = Delivery::Whole;
    };

    void run();
    void answer(int connection);
    bool sendUnlessStopped(int connection, const char* bytes, std::size_t size) const;
    bool pause(std::chrono::milliseconds time) const;

    int listenSocket = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    uint16_t listenPort = 0;
    mutable std::mutex mutex;
    Mode mode;
    std::map<std::string, Route> routes;
    std::vector<std::string> requested;
    std::vector<int> silentConnections; // server thread only
    std::chrono::steady_clock::time_point end;
    std::thread thread;
};

} // namespace testhttp
