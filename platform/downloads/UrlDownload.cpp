#include "platform/downloads/UrlDownload.h"

#include "platform/Exception.h"
#include "platform/downloads/AddressToFetch.h"
#include "platform/system/TerminationSignals.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace {

// The most redirects a download follows, as a browser would.
constexpr long maxRedirects = 10;

const char* const invalidAddressText = "URL is invalid";
const char* const outOfMemoryText = "Buffer length invalid, or insufficient memory";
const char* const stoppedText = "Download stopped: the tool is ending";

// The results that mean the address cannot be used: the server's error status, an
// address that does not parse, or a scheme (first or after a redirect) other than
// http and https.
bool isInvalidAddress(CURLcode code) {
    switch (code) {
    case CURLE_HTTP_RETURNED_ERROR:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_TOO_MANY_REDIRECTS:
        return true;
    default:
        return false;
    }
}

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

std::string otherErrorText(const std::string& reason) {
    return "Other error: " + reason + "\nAre you connected to internet?";
}

// One download under way: where its bytes go and what its limits have stopped.
struct Transfer {
    FILE* file = nullptr;
    const DownloadLimits* limits = nullptr;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::uint64_t received = 0;
    bool tooLarge = false;
    bool tooSlow = false;
};

// Counts what arrives, so that a server that sends no size, or more than it said, is
// stopped at the limit too.
size_t writeToFile(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t bytes = size * count;
    if (bytes > transfer.limits->maxBytes - transfer.received) {
        transfer.tooLarge = true;
        return 0;
    }
    transfer.received += bytes;
    return std::fwrite(data, 1, bytes, transfer.file);
}

// libcurl calls this at least once a second, also while nothing arrives: a request to
// end the tool stops the download within that second.
int checkProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(context);
    if (endingRequested()) {
        return 1;
    }
    const DownloadLimits& limits = *transfer.limits;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - transfer.start);
    if (limits.minAverageSpeed == 0 || elapsed < limits.averageSpeedFrom) {
        return 0;
    }
    // received / seconds < speed, without a division.
    transfer.tooSlow =
        transfer.received * 1000 < limits.minAverageSpeed * static_cast<std::uint64_t>(elapsed.count());
    return transfer.tooSlow ? 1 : 0;
}

// Fetches address into the open file within limits; the libcurl result and its error
// buffer. A limit that stopped the download gives the result that names it, so
// CURLE_ABORTED_BY_CALLBACK is left for a request to end the tool.
CURLcode fetch(const std::string& address, FILE* file, const DownloadLimits& limits, std::string& detail) {
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        return CURLE_OUT_OF_MEMORY;
    }
    Transfer transfer;
    transfer.file = file;
    transfer.limits = &limits;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* curl = handle.get();
    const std::string fetched = addressToFetch(address);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_URL, fetched.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, maxRedirects);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(downloadConnectLimit.count()));
    // The connect limit counts the name's lookup too, but libcurl looks names up in a
    // thread of its own and, once a limit has fired, would still wait for that thread
    // however long the name service takes. Quick exit leaves the thread to end by
    // itself (it frees what it holds when its lookup returns), so the limits hold.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    // Less than one byte a second ends the download. libcurl looks once a second and
    // ends it only after more than the time given, so up to a second late: a second
    // less keeps the whole wait within the limit.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(downloadStallLimit.count() - 1));
    // A size the server announces is refused before any byte is written.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.wholeTime.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    CURLcode code = curl_easy_perform(curl);
    detail = errorBuffer;
    if (code == CURLE_FILESIZE_EXCEEDED || transfer.tooLarge) {
        code = CURLE_FILESIZE_EXCEEDED;
        detail = "more than " + std::to_string(limits.maxBytes) + " bytes";
    } else if (transfer.tooSlow) {
        code = CURLE_OPERATION_TIMEDOUT;
        detail = "less than " + std::to_string(limits.minAverageSpeed) + " bytes a second on average";
    }
    return code;
}

} // namespace

std::string downloadFailureText(int curlCode, const std::string& detail) {
    const auto code = static_cast<CURLcode>(curlCode);
    if (isInvalidAddress(code)) {
        return invalidAddressText;
    }
    if (code == CURLE_OUT_OF_MEMORY) {
        return outOfMemoryText;
    }
    std::string reason = curl_easy_strerror(code);
    if (!detail.empty() && detail != reason) {
        reason += " (" + detail + ")";
    }
    return otherErrorText(reason);
}

void downloadToFile(const std::string& address, const std::string& localPath, const DownloadLimits& limits) {
    if (endingRequested()) {
        ::unlink(localPath.c_str());
        throw Exception(stoppedText);
    }
    initialiseCurlOnce();
    // A file of our own beside the target (O_EXCL: nothing planted there is followed),
    // renamed over it once complete.
    std::string partPath = localPath + ".partXXXXXX";
    const int descriptor = mkstemp(partPath.data());
    if (descriptor < 0) {
        const int error = errno;
        ::unlink(localPath.c_str());
        throw Exception(
            otherErrorText(std::string("cannot create ") + localPath + ": " + std::strerror(error)));
    }
    std::unique_ptr<FILE, FileCloser> file(fdopen(descriptor, "wb"));
    if (!file) {
        ::close(descriptor);
        ::unlink(partPath.c_str());
        ::unlink(localPath.c_str());
        throw Exception(outOfMemoryText);
    }
    std::string detail;
    const CURLcode code = fetch(address, file.get(), limits, detail);
    std::string failure;
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        failure = stoppedText;
    } else if (code != CURLE_OK) {
        failure = downloadFailureText(code, detail);
    } else if (std::fflush(file.get()) != 0 || ::fsync(fileno(file.get())) != 0) {
        failure = downloadFailureText(CURLE_WRITE_ERROR, std::strerror(errno));
    }
    if (std::fclose(file.release()) != 0 && failure.empty()) {
        failure = downloadFailureText(CURLE_WRITE_ERROR, std::strerror(errno));
    }
    if (failure.empty() && std::rename(partPath.c_str(), localPath.c_str()) != 0) {
        failure = downloadFailureText(CURLE_WRITE_ERROR, std::strerror(errno));
    }
    if (!failure.empty()) {
        ::unlink(partPath.c_str());
        ::unlink(localPath.c_str());
        throw Exception(failure);
    }
}
