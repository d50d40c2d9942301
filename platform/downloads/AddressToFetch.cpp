#include "platform/downloads/AddressToFetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct TextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

using CurlText = std::unique_ptr<char, TextDeleter>;

CurlText part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK) {
        return nullptr;
    }
    return CurlText(text);
}

} // namespace

std::string addressToFetch(const std::string& address) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(),
                             CURLU_ALLOW_SPACE | CURLU_URLENCODE) != CURLUE_OK) {
        return address;
    }
    const CurlText scheme = part(url.get(), CURLUPART_SCHEME);
    const CurlText path = part(url.get(), CURLUPART_PATH);
    if (!scheme || !path || (std::string(scheme.get()) != "http" && std::string(scheme.get()) != "https")) {
        return address;
    }
    std::string slashed = path.get();
    if (slashed.find('\\') != std::string::npos) {
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        // Parsed once more so that the dot segments the slashes have made are resolved.
        const CurlText withSlashes = curl_url_set(url.get(), CURLUPART_PATH, slashed.c_str(), 0) == CURLUE_OK
                                         ? part(url.get(), CURLUPART_URL)
                                         : nullptr;
        if (!withSlashes ||
            curl_url_set(url.get(), CURLUPART_URL, withSlashes.get(), CURLU_ALLOW_SPACE) != CURLUE_OK) {
            return address;
        }
    }
    const CurlText whole = part(url.get(), CURLUPART_URL);
    return whole ? std::string(whole.get()) : address;
}
