# Fuzz targets (libFuzzer). Configured only with -DVQ_FUZZ=ON and clang, into a build folder of
# their own (scripts/fuzz.sh makes it): every library is then built with the fuzzer's coverage
# instrumentation and ASan + UBSan.
#
# vq_fuzzer(NAME SOURCES <files...> DEPS <targets...> CORPUS <folder>)
# Builds bin/fuzz_<NAME> and records its corpus folder in fuzz-targets.txt ("name corpus" per
# line), which scripts/fuzz.sh reads to run every target for a bounded time.
set(VQ_FUZZ_LIST "${PROJECT_BINARY_DIR}/fuzz-targets.txt")
file(WRITE "${VQ_FUZZ_LIST}" "")

function(vq_fuzzer NAME)
  if(NOT VQ_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  add_executable(fuzz_${NAME} ${ARG_SOURCES})
  target_link_libraries(fuzz_${NAME} PRIVATE ${ARG_DEPS})
  target_compile_options(fuzz_${NAME} PRIVATE ${VQ_WARNINGS})
  target_link_options(fuzz_${NAME} PRIVATE -fsanitize=fuzzer)
  file(APPEND "${VQ_FUZZ_LIST}" "${NAME} ${ARG_CORPUS}\n")
endfunction()
