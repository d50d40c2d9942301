#include "platform/TemporaryFolder.h"

#include "platform/Exception.h"

std::string toolTemporaryFolder() {
    throw Exception("The temporary folder is not available");
}
