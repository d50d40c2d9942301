#include "platform/UrlDownload.h"

#include "platform/Exception.h"

void downloadToFile(const std::string&, const std::string&) {
    throw Exception("Other error: downloads are not available\nAre you connected to internet?");
}
