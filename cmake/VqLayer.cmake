# vq_layer(NAME DEPS <targets...>)
# Every source folder is one static, position-independent library named vq_<NAME>, built from the
# folder's *.cpp files except its *_test.cpp files; the tests beside the code form one GoogleTest
# program per folder, registered with CTest. Adding a file to a folder therefore needs no edit here.
# Tests never see the user's own settings, registry, token or NSS database.
#
# Backends are chosen by the build: a file named *_windows.cpp is built only for Windows, and there
# it takes the place of the file of the same stem without the suffix (key_windows.cpp for key.cpp);
# LINUX_ONLY names further files that have no place in the Windows build (the Linux library a
# backend is built on), WINDOWS_DEPS the system libraries of the Windows backends; dependencies
# that are no target of the Windows build are left out there. The Windows build compiles no unit
# tests: they run under Linux.
set(VQ_TEST_ENVIRONMENT
    "VQ_TOVRIN_CONFIG=${PROJECT_BINARY_DIR}/test-home/no-such-config.toml"
    "XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/test-home/config"
    "XDG_DATA_HOME=${PROJECT_BINARY_DIR}/test-home/data"
    "HOME=${PROJECT_BINARY_DIR}/test-home")

# vq_backend_sources(OUT files... [LINUX_ONLY names...]): the files of this build's backends.
function(vq_backend_sources OUT)
  cmake_parse_arguments(ARG "" "" "LINUX_ONLY" ${ARGN})
  set(_files ${ARG_UNPARSED_ARGUMENTS})
  set(_kept "")
  foreach(f ${_files})
    get_filename_component(_name ${f} NAME)
    if(WIN32)
      string(REGEX REPLACE "\\.cpp$" "_windows.cpp" _windows ${f})
      if(_name MATCHES "_linux\\.cpp$" OR _name IN_LIST ARG_LINUX_ONLY OR _windows IN_LIST _files)
        continue()
      endif()
    elseif(_name MATCHES "_windows\\.cpp$")
      continue()
    endif()
    list(APPEND _kept ${f})
  endforeach()
  set(${OUT} ${_kept} PARENT_SCOPE)
endfunction()

function(vq_layer NAME)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;LINUX_ONLY;WINDOWS_DEPS" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  vq_backend_sources(_all ${_all} LINUX_ONLY ${ARG_LINUX_ONLY})
  if(WIN32)
    # The Linux libraries of a facility have no Windows build: its Windows backend names the
    # system libraries it needs instead.
    set(_deps "")
    foreach(d ${ARG_DEPS})
      if(TARGET ${d})
        list(APPEND _deps ${d})
      endif()
    endforeach()
    set(ARG_DEPS ${_deps} ${ARG_WINDOWS_DEPS})
  endif()
  set(_src "")
  set(_tests "")
  foreach(f ${_all})
    if(f MATCHES "_test\\.cpp$")
      if(WIN32)
        continue()
      endif()
      list(APPEND _tests ${f})
    else()
      list(APPEND _src ${f})
    endif()
  endforeach()
  if(_src)
    add_library(vq_${NAME} STATIC ${_src})
    target_link_libraries(vq_${NAME} PUBLIC ${ARG_DEPS})
  else()
    add_library(vq_${NAME} INTERFACE)
    target_link_libraries(vq_${NAME} INTERFACE ${ARG_DEPS})
  endif()
  if(_src)
    target_include_directories(vq_${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(vq_${NAME} PRIVATE ${VQ_WARNINGS})
  else()
    target_include_directories(vq_${NAME} INTERFACE ${PROJECT_SOURCE_DIR})
  endif()
  if(_tests AND BUILD_TESTING)
    add_executable(vq_${NAME}_tests ${_tests})
    target_link_libraries(vq_${NAME}_tests PRIVATE vq_${NAME} ${ARG_TEST_DEPS} GTest::gtest_main)
    # Designated initialisers that leave fields at their defaults are how tests name cases.
    target_compile_options(vq_${NAME}_tests PRIVATE ${VQ_WARNINGS} -Wno-missing-field-initializers)
    target_compile_definitions(vq_${NAME}_tests PRIVATE
      VQ_BUILD_DIR="${PROJECT_BINARY_DIR}" VQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    gtest_discover_tests(vq_${NAME}_tests DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "${VQ_TEST_ENVIRONMENT}")
  endif()
endfunction()
