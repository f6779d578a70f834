#!/usr/bin/env bash
# Installs what building and testing the suite needs on a fresh Debian machine, when missing.
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
command -v ninja >/dev/null || need+=(ninja-build)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
# The class server: Boost.Beast and Asio (header-only) and Boost.JSON, from Debian's Boost 1.81
# (1.74, bookworm's default, has no JSON; apt replaces it); OpenSSL for the platforms' TLS and
# signatures; ICU for comparing names.
[ -f /usr/include/boost/json.hpp ] || need+=(libboost1.81-dev libboost-json1.81-dev)
[ -f /usr/include/openssl/evp.h ] || need+=(libssl-dev)
[ -f /usr/include/unicode/uspoof.h ] || need+=(libicu-dev)
# The instructor's secret is kept as a yescrypt hash (crypt_r from libcrypt).
[ -f /usr/include/crypt.h ] || need+=(libcrypt-dev)
if [ "${1:-}" = "--tests" ]; then
  command -v tmux >/dev/null || need+=(tmux)
  command -v faketime >/dev/null || need+=(faketime)
  command -v strace >/dev/null || need+=(strace)
  # The LTI tests check the tool's signatures with the openssl command too.
  command -v openssl >/dev/null || need+=(openssl)
  command -v clang-format >/dev/null || need+=(clang-format)
  # clang-tidy 22 (Debian's, from bookworm's security updates): it no longer runs its checks
  # over the system's headers, Boost's among them, which took two thirds of 14's time.
  command -v clang-tidy-22 >/dev/null || need+=(clang-tidy-22)
  command -v unshare >/dev/null || need+=(util-linux)
  # The fuzz targets: clang with libFuzzer and the sanitizer runtimes.
  command -v clang++-14 >/dev/null || need+=(clang-14)
  [ -n "$(find /usr/lib/llvm-14 -name 'libclang_rt.fuzzer*.a' -print -quit 2>/dev/null)" ] ||
    need+=(libclang-rt-14-dev)
  # The page's tests: Node, npm for the browser driver (npm ci), and a browser to drive.
  command -v node >/dev/null || need+=(nodejs)
  command -v npm >/dev/null || need+=(npm)
  [ -x /usr/bin/chromium ] || need+=(chromium)
fi
# The Debian package: dpkg-shlibdeps computes its Depends, and CPack finds the programs with
# file; its test also runs lintian and asks the unpacked server with curl.
if [ "${1:-}" = "--tests" ] || [ "${1:-}" = "--package" ]; then
  command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
  command -v file >/dev/null || need+=(file)
fi
if [ "${1:-}" = "--tests" ]; then
  command -v lintian >/dev/null || need+=(lintian)
  command -v curl >/dev/null || need+=(curl)
  # The package's test checks the service's unit and reads the man pages.
  command -v systemd-analyze >/dev/null || need+=(systemd)
  command -v man >/dev/null || need+=(man-db)
fi
if [ "${1:-}" = "--bench" ]; then
  [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  command -v strace >/dev/null || need+=(strace)
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
