# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

# Build flags shared by every target of our own code.

set(KIVORA_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Woverloaded-virtual -Wimplicit-fallthrough)
if(KIVORA_WERROR)
  list(APPEND KIVORA_WARNINGS -Werror)
endif()

set(KIVORA_SANITIZER_FLAGS "")
if(KIVORA_SANITIZE)
  set(KIVORA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
endif()
set(KIVORA_OPTIMIZE_FLAGS "")
if(KIVORA_FUZZ)
  set(KIVORA_SANITIZER_FLAGS -fsanitize=address,undefined,fuzzer-no-link
      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # Fuzzing lives on executions per second: optimise, whatever the build
  # type, while keeping assertions (a Debug build) and the sanitizers.
  set(KIVORA_OPTIMIZE_FLAGS -O2)
endif()

# Applies warnings, optimisation and sanitizers to one of our targets.
function(kivora_target target)
  target_compile_options(${target} PRIVATE ${KIVORA_WARNINGS} ${KIVORA_OPTIMIZE_FLAGS} ${KIVORA_SANITIZER_FLAGS})
  target_link_options(${target} PRIVATE ${KIVORA_SANITIZER_FLAGS})
endfunction()

# A library of our own code under src/.
function(kivora_library target)
  add_library(${target} STATIC ${ARGN})
  kivora_target(${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

# A GoogleTest program; every test in it is registered with CTest.
function(kivora_test target)
  cmake_parse_arguments(KT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${KT_SOURCES})
  kivora_target(${target})
  target_link_libraries(${target} PRIVATE ${KT_LIBS} kivora_test_support kivora_sanitizer_defaults)
  target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/QtPrinters.h)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
