# Every dependency is a Debian package; a missing one stops the configure step and names the
# package to install (scripts/install-deps installs them all).
find_package(PkgConfig REQUIRED)

function(qv_require_header header package)
  find_path(_qv_found_${package} ${header})
  if(NOT _qv_found_${package})
    message(FATAL_ERROR "Missing ${header}: install the Debian package '${package}' "
                        "(or run scripts/install-deps)")
  endif()
  set(QV_${package}_INCLUDE ${_qv_found_${package}} PARENT_SCOPE)
endfunction()

function(qv_require_pkg target module package)
  pkg_check_modules(${target} IMPORTED_TARGET ${module})
  if(NOT ${target}_FOUND)
    message(FATAL_ERROR "Missing pkg-config module '${module}': install the Debian package "
                        "'${package}' (or run scripts/install-deps)")
  endif()
endfunction()

# Header-only libraries: their targets carry the directory where their headers were found, so
# that a user builds against what configure checked, not whatever its compiler happens to search.
qv_require_header(asio.hpp libasio-dev)
add_library(qv_asio INTERFACE)
target_include_directories(qv_asio SYSTEM INTERFACE ${QV_libasio-dev_INCLUDE})
# Asio's own handler and coroutine-frame memory comes from std::aligned_alloc and goes back to
# free unless this is set; with it, Asio uses operator new/delete, which in the core are the
# wiping allocator's.
target_compile_definitions(qv_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
                                             ASIO_DISABLE_STD_ALIGNED_ALLOC)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Asio looks for <experimental/coroutine> under clang; clang 14 with libstdc++ has the standard
  # <coroutine>, which Asio then uses once co_await is declared available.
  target_compile_definitions(qv_asio INTERFACE ASIO_HAS_CO_AWAIT=1)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND QV_SANITIZE STREQUAL "thread")
  # g++ warns that std::atomic_thread_fence is invisible to ThreadSanitizer; Asio uses it, and so
  # every file that includes Asio would warn.
  target_compile_options(qv_asio INTERFACE -Wno-tsan)
endif()
find_package(Threads REQUIRED)
target_link_libraries(qv_asio INTERFACE Threads::Threads)
add_library(qv::asio ALIAS qv_asio)

qv_require_header(rapidjson/rapidjson.h rapidjson-dev)
add_library(qv_rapidjson INTERFACE)
target_include_directories(qv_rapidjson SYSTEM INTERFACE ${QV_rapidjson-dev_INCLUDE})
add_library(qv::rapidjson ALIAS qv_rapidjson)

find_package(fmt QUIET)
if(NOT fmt_FOUND)
  message(FATAL_ERROR "Missing {fmt}: install the Debian package 'libfmt-dev'")
endif()
find_package(CLI11 QUIET)
if(NOT CLI11_FOUND)
  message(FATAL_ERROR "Missing CLI11: install the Debian package 'libcli11-dev'")
endif()

qv_require_pkg(QV_PLIST libplist-2.0 libplist-dev)
qv_require_pkg(QV_SYSTEMD libsystemd libsystemd-dev)
qv_require_pkg(QV_UUID uuid uuid-dev)
# The reference desktop application: keys and signatures, CBOR, its vault.
find_package(OpenSSL 3 QUIET COMPONENTS Crypto)
if(NOT OpenSSL_FOUND)
  message(FATAL_ERROR "Missing OpenSSL 3: install the Debian package 'libssl-dev'")
endif()
qv_require_pkg(QV_CBOR libcbor libcbor-dev)
qv_require_pkg(QV_SQLITE sqlite3 libsqlite3-dev)
# The desktop's prompt window (Qt Widgets on X), and the X pointer for the mouse fallback.
find_package(Qt6 QUIET COMPONENTS Widgets)
if(NOT Qt6Widgets_FOUND)
  message(FATAL_ERROR "Missing Qt 6 Widgets: install the Debian packages 'qt6-base-dev "
                      "qt6-qpa-plugins'")
endif()
qv_require_pkg(QV_XCB xcb libxcb1-dev)
# The vault's cryptography: Argon2id, XChaCha20-Poly1305 and guarded memory for its key.
qv_require_pkg(QV_SODIUM libsodium libsodium-dev)
# The browser side of WebAuthn: the public suffix list for the relying-party check.
qv_require_pkg(QV_PSL libpsl libpsl-dev)

if(QV_BUILD_TESTS)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    message(FATAL_ERROR "Missing GoogleTest: install the Debian packages 'libgtest-dev libgmock-dev'")
  endif()
endif()
if(QV_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    message(FATAL_ERROR "Missing Google Benchmark: install the Debian package 'libbenchmark-dev'")
  endif()
endif()
