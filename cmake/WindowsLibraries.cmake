# The libraries quorvex.exe links statically: OpenSSL, curl, libpq and the nlohmann/json headers
# that scripts/windows-deps put into QVX_WINDOWS_DEPS (see cmake/mingw-w64.cmake).
if(NOT QVX_WINDOWS_DEPS OR NOT EXISTS "${QVX_WINDOWS_DEPS}/.complete")
  message(FATAL_ERROR "No Windows libraries at '${QVX_WINDOWS_DEPS}': run scripts/windows-deps and set "
                      "QUORVEX_WINDOWS_DEPS to the folder it prints.")
endif()

add_compile_definitions(
  WIN32_LEAN_AND_MEAN  # keeps wincrypt.h from defining names that clash with OpenSSL's
  NOMINMAX
  _WIN32_WINNT=0x0A00)
# One .exe that needs nothing but the system's own DLLs.
add_link_options(-static)

find_package(Threads REQUIRED)
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(OPENSSL_ROOT_DIR ${QVX_WINDOWS_DEPS})
find_package(OpenSSL 3 REQUIRED)
find_package(CURL CONFIG REQUIRED)  # its target carries CURL_STATICLIB
find_package(nlohmann_json 3.11 REQUIRED)

set(QVX_WINDOWS_SYSTEM_LIBRARIES ws2_32 crypt32 bcrypt secur32 shell32 advapi32 user32 gdi32 winhttp)

foreach(name pq pgcommon pgport)
  find_library(QVX_LIB_${name} NAMES lib${name}.a PATHS ${QVX_WINDOWS_DEPS}/lib NO_DEFAULT_PATH REQUIRED)
endforeach()
add_library(qvx_libpq INTERFACE IMPORTED GLOBAL)
target_include_directories(qvx_libpq INTERFACE ${QVX_WINDOWS_DEPS}/include)
target_link_libraries(qvx_libpq INTERFACE ${QVX_LIB_pq} ${QVX_LIB_pgcommon} ${QVX_LIB_pgport}
  OpenSSL::SSL OpenSSL::Crypto ${QVX_WINDOWS_SYSTEM_LIBRARIES})
