# vq_layer(NAME DEPS <targets...>)
# Every source folder is one static, position-independent library named vq_<NAME>, built from the
# folder's *.cpp files except its *_test.cpp files; the tests beside the code form one GoogleTest
# program per folder, registered with CTest. Adding a file to a folder therefore needs no edit here.
# Tests never see the user's own settings, registry, token or NSS database.
set(VQ_TEST_ENVIRONMENT
    "VQ_TOVRIN_CONFIG=${PROJECT_BINARY_DIR}/test-home/no-such-config.toml"
    "XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/test-home/config"
    "XDG_DATA_HOME=${PROJECT_BINARY_DIR}/test-home/data"
    "HOME=${PROJECT_BINARY_DIR}/test-home")

function(vq_layer NAME)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(_src "")
  set(_tests "")
  foreach(f ${_all})
    if(f MATCHES "_test\\.cpp$")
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
