# One interface target that carries the language level, the warnings, the
# defines and the sanitizer flags into every target of the project.

set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

set(RAZURAR_SANITIZE "" CACHE STRING
    "Sanitizers to build with: empty, 'address;undefined' or 'thread'")

add_library(razurar_common INTERFACE)
target_compile_features(razurar_common INTERFACE cxx_std_20)
target_compile_options(razurar_common INTERFACE -Wall -Wextra)
target_compile_definitions(razurar_common INTERFACE
    BOOST_ASIO_NO_DEPRECATED
    BOOST_BIND_GLOBAL_PLACEHOLDERS
    RAZURAR_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    RAZURAR_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    RAZURAR_VERSION_PATCH=${PROJECT_VERSION_PATCH}
    RAZURAR_VERSION_TWEAK=${PROJECT_VERSION_TWEAK})
target_include_directories(razurar_common INTERFACE ${PROJECT_SOURCE_DIR})

if(RAZURAR_SANITIZE)
  list(JOIN RAZURAR_SANITIZE "," _razurar_sanitizers)
  set(_razurar_sanitize_flags -fsanitize=${_razurar_sanitizers} -fno-omit-frame-pointer)
  if("undefined" IN_LIST RAZURAR_SANITIZE)
    list(APPEND _razurar_sanitize_flags -fno-sanitize-recover=all)
  endif()
  target_compile_options(razurar_common INTERFACE ${_razurar_sanitize_flags})
  target_link_options(razurar_common INTERFACE ${_razurar_sanitize_flags})
endif()

# True when the build carries ThreadSanitizer: only the threaded tests are
# built and run then.
if("thread" IN_LIST RAZURAR_SANITIZE)
  set(RAZURAR_THREAD_BUILD ON)
  # Boost.Asio uses std::atomic_thread_fence, which the sanitizer does not model; its
  # warning about that would repeat in every unit that includes Asio.
  target_compile_options(razurar_common INTERFACE -Wno-tsan)
else()
  set(RAZURAR_THREAD_BUILD OFF)
endif()

include(VersionResource)
