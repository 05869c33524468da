# qel7d_component(NAME <target> [DEPS ...] [PRIVATE_DEPS ...] [TEST_DEPS ...] [DIRS subdir...]
#                 [SOURCES file...] [EXCLUDE file...] [TEST_SOURCES file...] [TEST_EXCLUDE file...]
#                 [TEST_ENV VAR=value...] [FUZZ_DEPS ...])
# One static library from the folder's *.cpp (and listed sub-folders'), one test executable from
# tests/*_test.cpp, and with QEL7D_FUZZ one libFuzzer program per fuzz/*_fuzz.cpp, linked with the
# library. Globbing keeps components that several people add files to free of merge conflicts;
# CONFIGURE_DEPENDS re-globs on every build. SOURCES replaces the glob for a library made of
# named files; EXCLUDE leaves files out of it; TEST_SOURCES and TEST_EXCLUDE do the same for the
# test program (paths relative to the folder).
# Every test runs under the launcher tools/test-reaper builds (QEL7D_TEST_REAPER): once the test
# has ended, a process it left behind is named with it, killed, and fails the run.
# qel7d_reaped(<target>) runs a test program's discovered tests under it; a test added with
# add_test names it first: add_test(NAME ... COMMAND ${QEL7D_REAPED} <program> ...).
set(QEL7D_TEST_REAPER ${CMAKE_BINARY_DIR}/tools/test-reaper/qel7d-test-reaper)
set(QEL7D_REAPED $<TARGET_FILE:qel7d-test-reaper>)
function(qel7d_reaped target)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${QEL7D_TEST_REAPER})
  add_dependencies(${target} qel7d-test-reaper)
endfunction()

# The files of one kind: the listed ones (relative to dir) or else the glob, less the excluded.
function(_qel7d_files out dir listed patterns excluded)
  if(listed)
    list(TRANSFORM listed PREPEND ${dir}/ OUTPUT_VARIABLE files)
  else()
    file(GLOB files CONFIGURE_DEPENDS ${patterns})
  endif()
  foreach(f IN LISTS excluded)
    list(REMOVE_ITEM files ${dir}/${f})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(qel7d_component)
  cmake_parse_arguments(C "" "NAME" "DEPS;PRIVATE_DEPS;TEST_DEPS;DIRS;SOURCES;EXCLUDE;TEST_SOURCES;TEST_EXCLUDE;TEST_ENV;FUZZ_DEPS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  set(patterns ${dir}/*.cpp)
  set(test_patterns ${dir}/tests/*_test.cpp)
  set(fuzz_patterns ${dir}/fuzz/*_fuzz.cpp)
  foreach(d IN LISTS C_DIRS)
    list(APPEND patterns ${dir}/${d}/*.cpp)
    list(APPEND test_patterns ${dir}/${d}/tests/*_test.cpp)
    list(APPEND fuzz_patterns ${dir}/${d}/fuzz/*_fuzz.cpp)
  endforeach()
  _qel7d_files(sources ${dir} "${C_SOURCES}" "${patterns}" "${C_EXCLUDE}")
  if(sources)
    add_library(${C_NAME} STATIC ${sources})
    target_link_libraries(${C_NAME} PUBLIC ${C_DEPS} PRIVATE ${C_PRIVATE_DEPS})
  else()
    add_library(${C_NAME} INTERFACE)
    target_link_libraries(${C_NAME} INTERFACE ${C_DEPS})
  endif()
  if(BUILD_TESTING)
    _qel7d_files(tests ${dir} "${C_TEST_SOURCES}" "${test_patterns}" "${C_TEST_EXCLUDE}")
    if(tests)
      add_executable(${C_NAME}_tests ${tests})
      target_link_libraries(${C_NAME}_tests PRIVATE ${C_NAME} ${C_TEST_DEPS} GTest::gtest_main GTest::gmock)
      # g++ 12 at -O3 warns of overlapping copies inside std::string's own assignment of short
      # literals, which the tests do often; the libraries keep the warning.
      target_compile_options(${C_NAME}_tests PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
      qel7d_reaped(${C_NAME}_tests)
      if(C_TEST_ENV)
        gtest_discover_tests(${C_NAME}_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${C_TEST_ENV}")
      else()
        gtest_discover_tests(${C_NAME}_tests DISCOVERY_TIMEOUT 60)
      endif()
    endif()
  endif()
  if(QEL7D_FUZZ)
    file(GLOB fuzzers CONFIGURE_DEPENDS ${fuzz_patterns})
    foreach(src IN LISTS fuzzers)
      get_filename_component(fuzzer ${src} NAME_WE)
      add_executable(${fuzzer} ${src})
      target_link_libraries(${fuzzer} PRIVATE ${C_NAME} ${C_FUZZ_DEPS})
      target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
      add_dependencies(fuzz_targets ${fuzzer})
      # What scripts/fuzz.sh runs: the program and the seed folder beside its source.
      get_filename_component(src_dir ${src} DIRECTORY)
      set_property(GLOBAL APPEND PROPERTY QEL7D_FUZZ_LINES
                   "$<TARGET_FILE:${fuzzer}> ${src_dir}/${fuzzer}.seeds")
    endforeach()
  endif()
endfunction()
