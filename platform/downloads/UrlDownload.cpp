#include "platform/downloads/UrlDownload.h"

#include "platform/Exception.h"

#include <curl/curl.h>

#include <cerrno>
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

size_t writeToFile(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

// Fetches address into the open file; the libcurl result and its error buffer.
CURLcode fetch(const std::string& address, FILE* file, std::string& detail) {
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        return CURLE_OUT_OF_MEMORY;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, maxRedirects);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(downloadConnectLimit.count()));
    // Less than one byte a second ends the download. libcurl looks once a second and
    // ends it only after more than the time given, so up to a second late: a second
    // less keeps the whole wait within the limit.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(downloadStallLimit.count() - 1));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    const CURLcode code = curl_easy_perform(curl);
    detail = errorBuffer;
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

void downloadToFile(const std::string& address, const std::string& localPath) {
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
    CURLcode code = fetch(address, file.get(), detail);
    std::string failure;
    if (code != CURLE_OK) {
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
