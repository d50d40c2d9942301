// A small HTTP server for tests, on 127.0.0.1 at a free port, serving from its own
// thread until it is destroyed or its lifetime ends (it then stops by itself, so a
// test that hangs never leaves it running). It serves given bytes at given paths,
// answers redirects, and 404 for any other path; or, for every connection, closes at
// once or accepts and stays silent.
#pragma once

#include <atomic>
#include <chrono>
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

    explicit LoopbackHttpServer(Mode mode = Mode::Serve,
                                std::chrono::seconds lifetime = std::chrono::seconds(120));
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // path: the request's path ("/Download/versions.txt"). Any thread.
    void serve(const std::string& path, const std::string& body);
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
    };

    void run(std::chrono::steady_clock::time_point end);
    void answer(int connection);

    int listenSocket = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    uint16_t listenPort = 0;
    mutable std::mutex mutex;
    Mode mode;
    std::map<std::string, Route> routes;
    std::vector<std::string> requested;
    std::vector<int> silentConnections; // server thread only
    std::thread thread;
};

} // namespace testhttp
