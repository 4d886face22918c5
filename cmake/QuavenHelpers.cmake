# Shared build helpers.

set(QUAVEN_WARNINGS -Wall -Wextra)
# A unity unit is no source's main file, so GCC flags its anonymous types as a header's would.
if(CMAKE_UNITY_BUILD)
  list(APPEND QUAVEN_WARNINGS -Wno-subobject-linkage)
endif()

function(quaven_warnings target)
  target_compile_options(${target} PRIVATE ${QUAVEN_WARNINGS})
endfunction()

# Qt libraries without widgets: what a logic module (engine, persistence, catalogue, sync,
# playback) may see. quaven_qt adds the widgets for screens, the host, tests and benchmarks.
add_library(quaven_qt_core INTERFACE)
# No network library: only the catalogue's HTTP module links it (see app/catalogue).
target_link_libraries(quaven_qt_core INTERFACE Qt6::Core Qt6::Gui Qt6::Concurrent)
add_library(quaven_qt INTERFACE)
target_link_libraries(quaven_qt INTERFACE quaven_qt_core Qt6::Widgets)

# One precompiled header, compiled once and reused by every target (REUSE_FROM). It holds
# only what nearly every unit uses: on this kind of machine a compiler that maps a large
# header slows every other compiler beside it (the three whole-module headers of ~300 MB
# cost more in a parallel build than they saved). It is compiled with QtCore's definitions
# alone, so GCC accepts it in logic modules, screens and benchmarks alike.
# GCC takes a precompiled header only when the code model matches, so everything that
# reuses it is compiled as position-independent code (-fPIC), executables included.
find_package(GTest REQUIRED)
set(QUAVEN_PCH_STUB ${CMAKE_BINARY_DIR}/quaven_pch_stub.cpp)
file(WRITE ${QUAVEN_PCH_STUB} "// Gives the precompiled-header target one unit to compile.\n")
add_library(quaven_pch STATIC ${QUAVEN_PCH_STUB})
set_target_properties(quaven_pch PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(quaven_pch PRIVATE Qt6::Core)
target_precompile_headers(quaven_pch PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/cmake/pch.h>")
# Test code is compiled without optimisation: what it tests (the modules and the engine) keeps
# its own, so the suite runs at the same cost, while a test unit compiles in about two thirds
# of its time at -O1 (optimising gtest's and Qt's templates was half of it). GCC refuses a
# precompiled header made at another optimisation level, so tests parse its few headers.
set(QUAVEN_TEST_OPTIMISATION -O0)

function(quaven_use_pch target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_compile_options(${target} PRIVATE -fPIC)
  else()
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  target_precompile_headers(${target} REUSE_FROM quaven_pch)
  # Most targets' moc unit is empty or small: loading the precompiled header costs more. An
  # application module's moc unit includes its QObject headers, and parsing Qt's object
  # headers again cost twice the time of loading the precompiled header.
  get_target_property(automoc ${target} AUTOMOC)
  get_target_property(moc_pch ${target} QUAVEN_MOC_PCH)
  if(automoc AND NOT moc_pch)
    get_target_property(bin ${target} BINARY_DIR)
    set_source_files_properties(${bin}/${target}_autogen/mocs_compilation.cpp
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# Tests and benchmarks run moc and rcc only where they have something for them: an autogen
# step per executable costs a scan of every source even when it finds nothing.
function(quaven_autogen_if_needed target)
  quaven_scan_for_moc(needs_moc needs_rcc ${ARGN})
  set_target_properties(${target} PROPERTIES AUTOMOC ${needs_moc} AUTORCC ${needs_rcc})
endfunction()

# quaven_scan_for_moc(MOC_VAR RCC_VAR SOURCES...): whether any source or its header has
# something for moc, and whether there is a resource file.
function(quaven_scan_for_moc moc_var rcc_var)
  set(needs_moc OFF)
  set(needs_rcc OFF)
  foreach(src ${ARGN})
    get_filename_component(abs ${src} ABSOLUTE)
    if(abs MATCHES "\\.qrc$")
      set(needs_rcc ON)
      continue()
    endif()
    get_filename_component(dir ${abs} DIRECTORY)
    get_filename_component(stem ${abs} NAME_WE)
    foreach(file ${abs} ${dir}/${stem}.h)
      if(EXISTS ${file})
        file(STRINGS ${file} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include \"[^\"]*\\.moc\"")
        if(hits)
          set(needs_moc ON)
        endif()
      endif()
    endforeach()
  endforeach()
  set(${moc_var} ${needs_moc} PARENT_SCOPE)
  set(${rcc_var} ${needs_rcc} PARENT_SCOPE)
endfunction()

# Kept for the folders that call it: the widgets header.
function(quaven_use_qt_pch target)
  quaven_use_pch(${target})
endfunction()

# quaven_app_module(NAME SOURCES ... [DEPS ...] [WIDGETS])
# One folder of app/ as a static library; libquaven_app.so takes them whole.
# Tests link the module they exercise, so one unfinished folder never blocks another.
# Without WIDGETS the module sees no QtWidgets header: the build keeps logic free of widgets.
function(quaven_app_module name)
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;DEPS" ${ARGN})
  set(target quaven_app_${name})
  add_library(${target} STATIC ${ARG_SOURCES})
  quaven_scan_for_moc(has_objects has_resources ${ARG_SOURCES})
  # The whole module in one unit: its sources share most of their headers, which each unit
  # of eight parsed again.
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON POSITION_INDEPENDENT_CODE ON
                        QUAVEN_MOC_PCH ${has_objects} UNITY_BUILD_BATCH_SIZE 0)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/app ${CMAKE_SOURCE_DIR}/quaven_audio/include)
  target_link_libraries(${target} PUBLIC quaven_qt_core ${ARG_DEPS})
  if(ARG_WIDGETS)
    # Private: a logic module that links a widget module still sees no widget header.
    target_link_libraries(${target} PRIVATE Qt6::Widgets)
  endif()
  quaven_use_pch(${target})
  quaven_warnings(${target})
  set_property(GLOBAL APPEND PROPERTY QUAVEN_APP_MODULES ${target})
endfunction()

# $<LINK_LIBRARY:QUAVEN_KEEP,lib>: a library kept on the link line although nothing names
# its symbols (they are found with dlsym).
set(CMAKE_LINK_LIBRARY_USING_QUAVEN_KEEP "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>"
    "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_QUAVEN_KEEP_SUPPORTED TRUE)

# Tests and benchmarks each link most of the application statically, over a hundred of them:
# lld links them in a third of the CPU time of the default linker.
find_program(QUAVEN_LLD_PROGRAM ld.lld)
function(quaven_link_with_lld target)
  if(QUAVEN_LLD_PROGRAM)
    set_target_properties(${target} PROPERTIES QUAVEN_LLD ON)
    target_link_options(${target} PRIVATE -fuse-ld=lld)
  endif()
endfunction()

# The engine's symbols must be in the process: the binding finds them with dlsym.
function(quaven_link_engine target)
  target_link_libraries(${target} PRIVATE "-Wl,--no-as-needed" quaven_audio "-Wl,--as-needed")
endfunction()

# quaven_add_test(NAME SOURCES ... [LIBS ...] [ENGINE] [REALTIME] [WRAPPER cmd...] [GROUP TARGET])
# One GoogleTest program = one CTest test. ENGINE links the audio engine into the process.
# REALTIME: the test listens to audio paced by the clock, so it runs alone; starved of CPU by
# tests beside it, the output would underrun and a gap would be heard that the player never made.
# GROUP: the program's sources join the executable TARGET, shared with other programs of the
# folder (each unit of a test is mostly gtest's, Qt's and the support headers); the CTest entry
# NAME still runs in a process of its own only the tests, main (QUAVEN_TEST_MAIN) and global
# environments (QUAVEN_TEST_ENVIRONMENT) of its own files (support/test_entries.h).
function(quaven_add_test name)
  cmake_parse_arguments(ARG "ENGINE;REALTIME" "GROUP" "SOURCES;LIBS;WRAPPER" ${ARGN})
  if(ARG_GROUP)
    set(target ${ARG_GROUP})
  else()
    set(target ${name})
  endif()
  if(NOT TARGET ${target})
    if(ARG_GROUP)
      add_executable(${target} ${CMAKE_SOURCE_DIR}/tests/support/test_entries.cpp)
      target_link_libraries(${target} PRIVATE quaven_qt GTest::gtest GTest::gmock)
      set_target_properties(${target} PROPERTIES QUAVEN_TEST_ENGINE "${ARG_ENGINE}")
    else()
      add_executable(${target})
      target_link_libraries(${target} PRIVATE quaven_qt GTest::gtest GTest::gmock GTest::gtest_main)
    endif()
    # Each run in a home folder of its own (see the source).
    if(NOT TARGET quaven_test_home)
      add_library(quaven_test_home OBJECT ${CMAKE_SOURCE_DIR}/tests/support/private_home.cpp)
      quaven_warnings(quaven_test_home)
    endif()
    target_link_libraries(${target} PRIVATE quaven_test_home)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/app)
    if(ARG_ENGINE)
      quaven_link_engine(${target})
    endif()
    quaven_warnings(${target})
    target_compile_options(${target} PRIVATE ${QUAVEN_TEST_OPTIMISATION})
    quaven_link_with_lld(${target})
  elseif(ARG_GROUP)
    # The engine in the process changes what the binding finds: never for a program without it.
    get_target_property(engine ${target} QUAVEN_TEST_ENGINE)
    if(NOT "${engine}" STREQUAL "${ARG_ENGINE}")
      message(FATAL_ERROR "${name}: every program of ${target} links the engine, or none does")
    endif()
  endif()
  target_sources(${target} PRIVATE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  quaven_scan_for_moc(needs_moc needs_rcc ${ARG_SOURCES})
  foreach(kind MOC RCC)
    get_target_property(had ${target} AUTO${kind})
    string(TOLOWER ${kind} lower)
    if(had OR needs_${lower})
      set_target_properties(${target} PROPERTIES AUTO${kind} ON)
    else()
      set_target_properties(${target} PROPERTIES AUTO${kind} OFF)
    endif()
  endforeach()
  set(selection "")
  if(ARG_GROUP)
    set(files "")
    foreach(src ${ARG_SOURCES})
      if(NOT src MATCHES "\\.cpp$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH src NORMALIZE OUTPUT_VARIABLE abs)
      cmake_path(RELATIVE_PATH abs BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE rel)
      list(APPEND files ${rel})
      # A file's tests belong to one entry: in two, they would run twice; in none, never.
      file(STRINGS ${abs} tests REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
      if(tests)
        get_property(owner GLOBAL PROPERTY QUAVEN_TEST_OWNER_${abs})
        if(owner)
          message(FATAL_ERROR "${rel}: its tests are in both ${owner} and ${name}")
        endif()
        set_property(GLOBAL PROPERTY QUAVEN_TEST_OWNER_${abs} ${name})
      endif()
    endforeach()
    list(JOIN files "," joined)
    set(selection "--test_files=${joined}")
  endif()
  add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${target}> ${selection})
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
  quaven_autogen_if_needed(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE quaven_qt ${ARG_LIBS})
  if(NOT ARG_PLAIN)
    target_link_libraries(${name} PRIVATE benchmark::benchmark)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/app ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/bench)
  if(ARG_ENGINE)
    quaven_link_engine(${name})
  endif()
  quaven_warnings(${name})
  quaven_use_pch(${name})
  quaven_link_with_lld(${name})
endfunction()
