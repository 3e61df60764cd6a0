# The Windows build (MinGW-w64, see cmake/mingw-w64-x86_64.cmake): no Linux library takes part.
# The facilities come from Windows itself; the header-only libraries (TOML, JSON, command line)
# are the distribution's headers, seen through a folder that holds only them so that no header of
# the build machine's C library can be picked up by mistake.
enable_language(RC)
set(BUILD_TESTING OFF CACHE BOOL "" FORCE)
set(VQ_BENCHMARKS OFF CACHE BOOL "" FORCE)
set(CMAKE_POSITION_INDEPENDENT_CODE OFF)
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

set(VQ_HOST_INCLUDE_DIR /usr/include CACHE PATH "Where the header-only libraries are installed")
set(_vq_headers ${PROJECT_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${_vq_headers})
foreach(dir toml++ nlohmann CLI)
  if(NOT EXISTS ${VQ_HOST_INCLUDE_DIR}/${dir})
    message(FATAL_ERROR "header-only library ${dir} not found in ${VQ_HOST_INCLUDE_DIR}")
  endif()
  file(CREATE_LINK ${VQ_HOST_INCLUDE_DIR}/${dir} ${_vq_headers}/${dir} SYMBOLIC)
endforeach()
foreach(t nlohmann_json::nlohmann_json CLI11::CLI11 PkgConfig::TOMLPP)
  add_library(${t} INTERFACE IMPORTED)
  set_target_properties(${t} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_vq_headers})
  # System headers: their warnings are not ours to fix.
  set_target_properties(${t} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${_vq_headers})
endforeach()

# Windows 7 is the oldest system whose facilities the backends use; wide (UTF-16) APIs are called
# by name (MessageBoxW), so the build does not depend on UNICODE.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)

# MinGW's GCC 12 reports writes past std::array ends that cannot happen (the sizes are constant
# and checked); the Linux build keeps the warning.
list(APPEND VQ_WARNINGS -Wno-stringop-overflow)
