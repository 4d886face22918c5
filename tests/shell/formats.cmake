# The format tables depend on nothing, so the test compiles them itself and
# stays independent of the rest of the shell module.
quaven_add_test(shell_formats_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/formats_test.cpp
                ${CMAKE_SOURCE_DIR}/app/shell/formats.cpp)
