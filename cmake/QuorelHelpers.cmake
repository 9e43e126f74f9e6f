# Shared compile settings and small helpers for the project's targets.

add_library(quorel_warnings INTERFACE)
target_compile_options(quorel_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
# In a batch of sources a test fixture from one file's anonymous namespace looks
# to GCC like one declared in a header.
if(QUOREL_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(quorel_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# ctest's limit for one test, there to catch a hang and nothing else: it
# sits far above the longest run seen on a machine busy with other work (six
# busy loops per processor beside the whole suite: the slowest tests, those
# that run the whole program or draw through Mesa's software renderer, took
# over two minutes where an idle machine takes seconds). The sanitizers slow
# a test about 3 (AddressSanitizer) to 15 fold (ThreadSanitizer): the limit
# grows with them. It bounds the listing of a program's tests too, which
# takes a sanitizer build on a busy machine longer than CMake's five seconds
# and then ends the whole ctest run. The tests' own waits end a while before
# it (tests/support/WaitLimit.h), each as soon as what it waits for holds.
if(QUOREL_SANITIZE_THREAD)
  set(QUOREL_TEST_TIMEOUT 6000)
elseif(QUOREL_SANITIZE_ADDRESS)
  set(QUOREL_TEST_TIMEOUT 3000)
else()
  set(QUOREL_TEST_TIMEOUT 1500)
endif()

add_library(quorel_sanitizers INTERFACE)
if(QUOREL_SANITIZE_THREAD)
  target_compile_options(quorel_sanitizers INTERFACE -fsanitize=thread -g -fno-omit-frame-pointer)
  target_link_options(quorel_sanitizers INTERFACE -fsanitize=thread)
endif()
if(QUOREL_SANITIZE_ADDRESS)
  target_compile_options(quorel_sanitizers INTERFACE -fsanitize=address,undefined -g -fno-omit-frame-pointer)
  target_link_options(quorel_sanitizers INTERFACE -fsanitize=address,undefined)
  # With the address checks inlined, GCC takes std::regex's and std::function's
  # own members for "maybe uninitialized" in the standard headers; the Release
  # build keeps the warning for our code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(quorel_sanitizers INTERFACE -Wno-maybe-uninitialized)
  endif()
endif()

# The tests' own code is compiled for a short build rather than for speed: -O1
# takes a third to a half off the heaviest test files, while the code under
# test keeps the build type's optimisation in the subsystems' libraries.
add_library(quorel_test_code INTERFACE)
target_compile_options(quorel_test_code INTERFACE $<$<CONFIG:Release,RelWithDebInfo>:-O1>)

# quorel_use_fast_linker()
# Links the targets of the calling folder (and the folders below it) with gold.
# Called by the folders of tests and benchmarks only, never for what is shipped.
macro(quorel_use_fast_linker)
  if(QUOREL_HAVE_GOLD AND NOT QUOREL_FUZZ)
    add_link_options(-fuse-ld=gold)
  endif()
endmacro()

# quorel_add_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library of one subsystem; its headers are included as "<subsystem>/File.h"
# from the src folder.
function(quorel_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} quorel_sanitizers PRIVATE ${ARG_PRIVATE_LIBS} quorel_warnings)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
endfunction()

# quorel_add_test(<name> SOURCES ... LIBS ... [QT] [OPENGL] [OWN_APPLICATION]
#                 [PROCESSORS <n>])
# A GoogleTest binary registered with CTest. Each test runs with its own
# temporary HOME and XDG folders (see tests/support). QT gives the binary a
# QApplication; OPENGL labels its tests "opengl" so test.sh runs them under Xvfb
# (with a QApplication too, unless OWN_APPLICATION: the tests make their own).
# PROCESSORS: the processors each test keeps busy (the whole program's threads,
# Mesa drawing on the test's thread beside the X server), which `ctest -j`
# keeps free of other tests while it runs.
function(quorel_add_test name)
  cmake_parse_arguments(ARG "QT;OPENGL;OWN_APPLICATION" "PROCESSORS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_OWN_APPLICATION)
    set(main quorel_test_main)
  elseif(ARG_QT OR ARG_OPENGL)
    set(main quorel_test_main_qt)
  else()
    set(main quorel_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${main} GTest::gtest GTest::gmock quorel_warnings quorel_sanitizers
                                        quorel_test_code)
  set_target_properties(${name} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  add_dependencies(${name} quorel_data)
  set(properties LABELS unit TIMEOUT ${QUOREL_TEST_TIMEOUT})
  if(ARG_OPENGL)
    # OpenGL tests share the machine with other builds, so they keep their
    # threads few: llvmpipe rasterises on the calling thread instead of one
    # thread per processor. Its shader cache stays off: in a test's temporary
    # HOME it is empty at every start and never read, while its writer
    # threads run at the lowest priority and the process's end waits for
    # them, on a busy machine long after the test has passed. (One variable
    # a property: the discovered tests' properties pass as a flat list.)
    set(properties LABELS opengl TIMEOUT ${QUOREL_TEST_TIMEOUT} ENVIRONMENT LP_NUM_THREADS=0
                   ENVIRONMENT_MODIFICATION MESA_SHADER_CACHE_DISABLE=set:true)
  endif()
  if(ARG_PROCESSORS)
    list(APPEND properties PROCESSORS ${ARG_PROCESSORS})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT ${QUOREL_TEST_TIMEOUT}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    PROPERTIES ${properties})
endfunction()
