# Shared build helpers.

set(QUAVEN_WARNINGS -Wall -Wextra)

function(quaven_warnings target)
  target_compile_options(${target} PRIVATE ${QUAVEN_WARNINGS})
endfunction()

# Qt libraries without widgets: what a logic module (engine, persistence, catalogue, sync,
# playback) may see. quaven_qt adds the widgets for screens, the host, tests and benchmarks.
add_library(quaven_qt_core INTERFACE)
target_link_libraries(quaven_qt_core INTERFACE Qt6::Core Qt6::Gui Qt6::Network Qt6::Concurrent)
add_library(quaven_qt INTERFACE)
target_link_libraries(quaven_qt INTERFACE quaven_qt_core Qt6::Widgets)

# Precompiled headers: three, each compiled once and reused by every target of its kind
# (REUSE_FROM). A header per target cost 40 copies of ~390 MB and most of a clean build.
# GCC takes a precompiled header only when the code model matches, so everything that
# reuses one is compiled as position-independent code (-fPIC), executables included.
find_package(GTest REQUIRED)
set(QUAVEN_PCH_STUB ${CMAKE_BINARY_DIR}/quaven_pch_stub.cpp)
file(WRITE ${QUAVEN_PCH_STUB} "// Gives each precompiled-header target one unit to compile.\n")

function(quaven_pch_host target header)
  add_library(${target} STATIC ${QUAVEN_PCH_STUB})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${target} PRIVATE ${ARGN})
  target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/cmake/${header}>")
endfunction()
quaven_pch_host(quaven_pch_core pch_core.h quaven_qt_core)
quaven_pch_host(quaven_pch_widgets pch_widgets.h quaven_qt)
quaven_pch_host(quaven_pch_tests pch_tests.h quaven_qt GTest::gtest GTest::gmock)
# Test code is compiled at -O1: half the time of -O2, and what it tests (the modules and the
# engine) keeps its own optimisation. -O0 would not match the precompiled header's options.
set(QUAVEN_TEST_OPTIMISATION -O1)
target_compile_options(quaven_pch_tests PRIVATE ${QUAVEN_TEST_OPTIMISATION})

# quaven_use_pch(TARGET core|widgets|tests)
function(quaven_use_pch target kind)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_compile_options(${target} PRIVATE -fPIC)
  else()
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  target_precompile_headers(${target} REUSE_FROM quaven_pch_${kind})
  # Most targets' moc unit is empty or small: loading the precompiled header costs more.
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    get_target_property(bin ${target} BINARY_DIR)
    set_source_files_properties(${bin}/${target}_autogen/mocs_compilation.cpp
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# Kept for the folders that call it: the widgets header.
function(quaven_use_qt_pch target)
  quaven_use_pch(${target} widgets)
endfunction()

# quaven_app_module(NAME SOURCES ... [DEPS ...] [WIDGETS])
# One folder of app/ as a static library; libquaven_app.so takes them whole.
# Tests link the module they exercise, so one unfinished folder never blocks another.
# Without WIDGETS the module sees no QtWidgets header: the build keeps logic free of widgets.
function(quaven_app_module name)
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;DEPS" ${ARGN})
  set(target quaven_app_${name})
  add_library(${target} STATIC ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/app ${CMAKE_SOURCE_DIR}/quaven_audio/include)
  target_link_libraries(${target} PUBLIC quaven_qt_core ${ARG_DEPS})
  if(ARG_WIDGETS)
    # Private: a logic module that links a widget module still sees no widget header.
    target_link_libraries(${target} PRIVATE Qt6::Widgets)
    quaven_use_pch(${target} widgets)
  else()
    quaven_use_pch(${target} core)
  endif()
  quaven_warnings(${target})
  set_property(GLOBAL APPEND PROPERTY QUAVEN_APP_MODULES ${target})
endfunction()

# The engine's symbols must be in the process: the binding finds them with dlsym.
function(quaven_link_engine target)
  target_link_libraries(${target} PRIVATE "-Wl,--no-as-needed" quaven_audio "-Wl,--as-needed")
endfunction()

# quaven_add_test(NAME SOURCES ... [LIBS ...] [ENGINE] [REALTIME] [WRAPPER cmd...])
# One GoogleTest executable = one CTest test. ENGINE links the audio engine into the process.
# REALTIME: the test listens to audio paced by the clock, so it runs alone; starved of CPU by
# tests beside it, the output would underrun and a gap would be heard that the player never made.
function(quaven_add_test name)
  cmake_parse_arguments(ARG "ENGINE;REALTIME" "" "SOURCES;LIBS;WRAPPER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  target_link_libraries(${name} PRIVATE quaven_qt ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/app)
  if(ARG_ENGINE)
    quaven_link_engine(${name})
  endif()
  quaven_warnings(${name})
  target_compile_options(${name} PRIVATE ${QUAVEN_TEST_OPTIMISATION})
  quaven_use_pch(${name} tests)
  add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy;QUAVEN_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output"
    TIMEOUT 600)
  if(ARG_REALTIME)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# quaven_add_bench(NAME SOURCES ... [LIBS ...] [ENGINE]): a Google Benchmark driver.
function(quaven_add_bench name)
  cmake_parse_arguments(ARG "ENGINE;PLAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE quaven_qt ${ARG_LIBS})
  if(NOT ARG_PLAIN)
    target_link_libraries(${name} PRIVATE benchmark::benchmark)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/app ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/bench)
  if(ARG_ENGINE)
    quaven_link_engine(${name})
  endif()
  quaven_warnings(${name})
  quaven_use_pch(${name} widgets)
endfunction()
