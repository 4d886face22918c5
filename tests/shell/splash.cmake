find_package(QCoro6 REQUIRED COMPONENTS Core)
# The launch intro, the tour and the release notes.
if(TARGET quaven_app_shell)
  quaven_add_test(splash_test GROUP shell_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/splash_test.cpp ${CMAKE_CURRENT_LIST_DIR}/splash_test_util.h
            ${CMAKE_SOURCE_DIR}/tests/ui/test_main.cpp
    LIBS quaven_app_shell QCoro6::Core)
  # The gate answers the application's one launch-touch probe, which stays quiet once it
  # has delivered a press: a process of its own.
  quaven_add_test(splash_gate_test GROUP shell_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/splash_gate_test.cpp ${CMAKE_CURRENT_LIST_DIR}/splash_test_util.h
            ${CMAKE_SOURCE_DIR}/tests/ui/test_main.cpp
    LIBS quaven_app_shell QCoro6::Core)
  # The shaders themselves, compiled and drawn by software OpenGL on an X server of the
  # test's own; grabs of every effect go to the test output folder.
  quaven_add_test(splash_grab_test GROUP shell_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/splash_grab_test.cpp ${CMAKE_CURRENT_LIST_DIR}/splash_test_util.h
            ${CMAKE_SOURCE_DIR}/tests/ui/test_main.cpp
            ${CMAKE_CURRENT_LIST_DIR}/fixtures/splash_fixtures.qrc
    LIBS quaven_app_shell QCoro6::Core
    WRAPPER xvfb-run -a -s "-screen 0 1280x1024x24")
  set_tests_properties(splash_grab_test PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=xcb;SDL_AUDIODRIVER=dummy;QUAVEN_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output")
  # The intro as a start plays it, on an X server: no OpenGL driver is loaded (a process of its
  # own, as the grab test loads one).
  quaven_add_test(splash_no_gl_test GROUP shell_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/splash_no_gl_test.cpp ${CMAKE_CURRENT_LIST_DIR}/splash_test_util.h
            ${CMAKE_SOURCE_DIR}/tests/ui/test_main.cpp
    LIBS quaven_app_shell QCoro6::Core
    WRAPPER xvfb-run -a -s "-screen 0 1280x1024x24")
  set_tests_properties(splash_no_gl_test PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=xcb;SDL_AUDIODRIVER=dummy")
endif()
