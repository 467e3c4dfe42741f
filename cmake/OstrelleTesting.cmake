# GoogleTest is built from the source that Debian's googletest package ships,
# so the Linux and the Windows (mingw-w64) builds use the same library.
set(OSTRELLE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${OSTRELLE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
if(OSTRELLE_SANITIZE)
  foreach(t gtest gtest_main gmock gmock_main)
    target_compile_options(${t} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
  endforeach()
endif()
if(OSTRELLE_SANITIZE_THREAD)
  foreach(t gtest gtest_main gmock gmock_main)
    target_compile_options(${t} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
  endforeach()
endif()
include(GoogleTest)

# Linux on another processor: every test program runs under the user-mode
# emulator qemu (CMAKE_CROSSCOMPILING_EMULATOR), which CTest starts. A test
# cannot start a program built here with execve by itself, as the system has no
# way to run it (no binfmt registration is assumed), so the process runner is
# given the emulator's command line (OSTRELLE_TEST_EMULATOR, a list of string
# literals) and each program that the tests start gets a launcher script
# (ostrelle_test_program).
set(OSTRELLE_TEST_EMULATED OFF)
if(CMAKE_CROSSCOMPILING AND NOT WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(OSTRELLE_TEST_EMULATED ON)
  set(OSTRELLE_TEST_EMULATOR_LITERALS "")
  set(OSTRELLE_TEST_EMULATOR_SHELL "")
  foreach(arg IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND OSTRELLE_TEST_EMULATOR_LITERALS "\"${arg}\",")
    string(APPEND OSTRELLE_TEST_EMULATOR_SHELL "'${arg}' ")
  endforeach()
  set(OSTRELLE_TEST_LAUNCHER_DIR ${CMAKE_BINARY_DIR}/emulated)
elseif(CMAKE_CROSSCOMPILING AND NOT WIN32)
  message(WARNING "No emulator for ${CMAKE_SYSTEM_PROCESSOR} (qemu-user): the tests build but cannot run")
endif()

# ostrelle_test_program(target): the program `target`, which tests start as a
# process. Under an emulator, ProgramPath gives its launcher,
# build/<preset>/emulated/<name>: a shell script that a shell (or execve) runs
# on this host, which starts the program under the emulator with argument
# zero as the launcher was given it.
function(ostrelle_test_program target)
  if(OSTRELLE_TEST_EMULATED)
    file(GENERATE OUTPUT ${OSTRELLE_TEST_LAUNCHER_DIR}/$<TARGET_FILE_NAME:${target}>
      CONTENT "#!/bin/sh\nexec ${OSTRELLE_TEST_EMULATOR_SHELL}-0 \"$0\" '$<TARGET_FILE:${target}>' \"$@\"\n"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endfunction()

# The definitions a test program, or the runner of its processes, needs when
# it runs under an emulator.
function(ostrelle_test_definitions target)
  if(OSTRELLE_TEST_EMULATED)
    target_compile_definitions(${target} PRIVATE
      "OSTRELLE_TEST_EMULATOR=${OSTRELLE_TEST_EMULATOR_LITERALS}"
      OSTRELLE_TEST_LAUNCHER_DIR="${OSTRELLE_TEST_LAUNCHER_DIR}")
  endif()
endfunction()

# ostrelle_add_test(name [THREADS] SOURCES ... DEPS ...): one test executable,
# its cases registered with CTest. On Windows, and on Linux for another
# processor, CTest runs it through the cross-compiling emulator (wine, qemu).
# THREADS marks an executable with tests that reach the helper threads, in
# process or in the program it runs: its cases carry the CTest label `threads`,
# which the ThreadSanitizer phase of tools/test runs (every case of the
# executable), and the target ostrelle_threads_tests builds it.
function(ostrelle_add_test name)
  cmake_parse_arguments(ARG "THREADS" "" "SOURCES;DEPS" ${ARGN})
  set(labels "")
  if(ARG_THREADS)
    set(labels LABELS threads)
    set_property(GLOBAL APPEND PROPERTY OSTRELLE_THREADS_TESTS ${name})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ostrelle_options ${ARG_DEPS} gmock gtest_main)
  # The tests' shared headers (support/, json/layout_reference.h) by their path under tests/.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    OSTRELLE_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    OSTRELLE_TEST_BINARY_DIR="${PROJECT_BINARY_DIR}")
  ostrelle_test_definitions(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 ${labels})
endfunction()
