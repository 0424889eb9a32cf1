# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads variant, which
# std::thread and std::mutex need). QVX_WINDOWS_DEPS names the prefix scripts/windows-deps
# filled with static OpenSSL, curl and libpq; it falls back to $QUORVEX_WINDOWS_DEPS.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_qvx_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_qvx_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_qvx_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_qvx_triplet}-windres)
set(CMAKE_AR ${_qvx_triplet}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_qvx_triplet}-ranlib CACHE FILEPATH "")

if(NOT QVX_WINDOWS_DEPS AND DEFINED ENV{QUORVEX_WINDOWS_DEPS})
  set(QVX_WINDOWS_DEPS $ENV{QUORVEX_WINDOWS_DEPS})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QVX_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${_qvx_triplet} ${QVX_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
