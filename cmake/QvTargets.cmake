# One helper per target kind, so that each folder's CMakeLists.txt only lists what it builds.
#
#   qv_library(NAME name [SHARED|OBJECT|INTERFACE] SRCS ... DEPS ... [PRIVATE_DEPS ...])
#       defines target qv_<name> with alias qv::<name>; include paths start at the repository root.
#       A static, object or header-only library hands that include path to its users; a shared
#       library keeps it to itself, so its users see only the headers its DEPS give them.
#   qv_check_exports(target [ONLY regex])
#       a test that shared library `target` exports no global operator new/delete and defines its
#       own as local symbols (the wiping allocator's installation is linked in); with ONLY, also
#       that every symbol it exports matches `regex`.
#   qv_test(NAME name SRCS ... DEPS ... [LABELS ...])
#       a GoogleTest binary registered with CTest (tests are discovered one by one), linked with
#       the test support of testing/ (qv::testing).
#   qv_fuzz(NAME name SRCS ... DEPS ... CORPUS dir)
#       a libFuzzer target under the fuzz preset; elsewhere a replay driver that runs the corpus
#       through the same entry point as a CTest test.
#   qv_bench(NAME name SRCS ... DEPS ...)
#       a Google Benchmark program (not a test).

function(qv_library)
  cmake_parse_arguments(A "SHARED;OBJECT;INTERFACE" "NAME" "SRCS;DEPS;PRIVATE_DEPS" ${ARGN})
  set(target qv_${A_NAME})
  if(A_INTERFACE)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${A_DEPS})
  else()
    if(A_SHARED)
      add_library(${target} SHARED ${A_SRCS})
      target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    else()
      if(A_OBJECT)
        add_library(${target} OBJECT ${A_SRCS})
      else()
        add_library(${target} STATIC ${A_SRCS})
      endif()
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
      target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    endif()
    target_link_libraries(${target} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS} qv_warnings)
  endif()
  add_library(qv::${A_NAME} ALIAS ${target})
endfunction()

function(qv_check_exports target)
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "ONLY" "" ${ARGN})
  add_test(NAME ${target}.exports
           COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:${target}>
                   "-DONLY=${A_ONLY}" -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)
endfunction()

function(qv_test)
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME" "SRCS;DEPS;LABELS" ${ARGN})
  add_executable(${A_NAME} ${A_SRCS})
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} qv::testing GTest::gtest GTest::gmock
                                          GTest::gtest_main qv_warnings)
  # No test, nor any program it starts, may reach the user's own XDG state (the credential
  # identity store among it): without XDG_STATE_HOME it lies under the test's temporary HOME.
  gtest_discover_tests(${A_NAME} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT_MODIFICATION "XDG_STATE_HOME=unset:" LABELS "${A_LABELS}")
endfunction()

function(qv_fuzz)
  cmake_parse_arguments(A "" "NAME;CORPUS" "SRCS;DEPS" ${ARGN})
  if(QV_FUZZ)
    add_executable(${A_NAME} ${A_SRCS})
    target_compile_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
  elseif(QV_BUILD_TESTS)
    add_executable(${A_NAME} ${A_SRCS} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    add_test(NAME ${A_NAME}.corpus COMMAND ${A_NAME} ${A_CORPUS})
    set_tests_properties(${A_NAME}.corpus PROPERTIES LABELS "fuzz")
  else()
    return()
  endif()
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} qv_warnings)
endfunction()

function(qv_bench)
  if(NOT QV_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME" "SRCS;DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SRCS})
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} benchmark::benchmark qv_warnings)
endfunction()
