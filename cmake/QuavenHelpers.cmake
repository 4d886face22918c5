# Shared build helpers.

set(QUAVEN_WARNINGS -Wall -Wextra)

# Qt headers compiled once per target, so that the build stays fast as the app grows.
set(QUAVEN_QT_PCH ${CMAKE_SOURCE_DIR}/cmake/qt_pch.h)

function(quaven_warnings target)
  target_compile_options(${target} PRIVATE ${QUAVEN_WARNINGS})
endfunction()

function(quaven_use_qt_pch target)
  target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${QUAVEN_QT_PCH}>")
endfunction()

# quaven_app_module(NAME SOURCES ... [DEPS ...])
# One folder of app/ as a static library; libquaven_app.so takes them whole.
# Tests link the module they exercise, so one unfinished folder never blocks another.
function(quaven_app_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target quaven_app_${name})
  add_library(${target} STATIC ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/app ${CMAKE_SOURCE_DIR}/quaven_audio/include)
  target_link_libraries(${target} PUBLIC quaven_qt ${ARG_DEPS})
  quaven_warnings(${target})
  quaven_use_qt_pch(${target})
  set_property(GLOBAL APPEND PROPERTY QUAVEN_APP_MODULES ${target})
endfunction()

# The engine's symbols must be in the process: the binding finds them with dlsym.
function(quaven_link_engine target)
  target_link_libraries(${target} PRIVATE "-Wl,--no-as-needed" quaven_audio "-Wl,--as-needed")
endfunction()

# Qt libraries every app module and test sees (the precompiled header includes them).
add_library(quaven_qt INTERFACE)
target_link_libraries(quaven_qt INTERFACE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Concurrent)

# quaven_add_test(NAME SOURCES ... [LIBS ...] [ENGINE] [WRAPPER cmd...])
# One GoogleTest executable = one CTest test. ENGINE links the audio engine into the process.
function(quaven_add_test name)
  cmake_parse_arguments(ARG "ENGINE" "" "SOURCES;LIBS;WRAPPER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  target_link_libraries(${name} PRIVATE quaven_qt ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/app)
  if(ARG_ENGINE)
    quaven_link_engine(${name})
  endif()
  quaven_warnings(${name})
  quaven_use_qt_pch(${name})
  add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy;QUAVEN_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output"
    TIMEOUT 600)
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
endfunction()
