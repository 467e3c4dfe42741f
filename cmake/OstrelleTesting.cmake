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

# ostrelle_add_test(name SOURCES ... DEPS ...): one test executable, its cases
# registered with CTest. On Windows CTest runs it through the cross-compiling
# emulator (wine).
function(ostrelle_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ostrelle_options ${ARG_DEPS} gmock gtest_main)
  target_compile_definitions(${name} PRIVATE
    OSTRELLE_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    OSTRELLE_TEST_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120)
endfunction()
