#include "tests/http/SlowNameResolver.h"

#include <cstring>
#include <dlfcn.h>
#include <netdb.h>
#include <thread>

extern "C" int getaddrinfo(const char* name, const char* service, const addrinfo* hints, addrinfo** result) {
    if (name != nullptr && std::strcmp(name, testhttp::slowHostName) == 0) {
        std::this_thread::sleep_for(testhttp::slowNameDelay);
        return EAI_NONAME;
    }
    using Resolver = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto systemResolver = reinterpret_cast<Resolver>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    return systemResolver(name, service, hints, result);
}
