# The loopback catalogue server: a library for tests and a program a person can start.
add_library(quaven_catalogue_server STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/catalogue_server.cpp ${CMAKE_CURRENT_SOURCE_DIR}/catalogue_server.h)
set_target_properties(quaven_catalogue_server PROPERTIES AUTOMOC ON POSITION_INDEPENDENT_CODE ON)
target_include_directories(quaven_catalogue_server PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(quaven_catalogue_server PUBLIC Qt6::Core Qt6::Network)
quaven_warnings(quaven_catalogue_server)

add_executable(quaven_catalogue_server_bin
  ${CMAKE_CURRENT_SOURCE_DIR}/catalogue_server.cpp ${CMAKE_CURRENT_SOURCE_DIR}/catalogue_server.h)
set_target_properties(quaven_catalogue_server_bin PROPERTIES AUTOMOC ON OUTPUT_NAME quaven_catalogue_server)
target_include_directories(quaven_catalogue_server_bin PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(quaven_catalogue_server_bin PRIVATE
  QUAVEN_CATALOGUE_SERVER_MAIN QUAVEN_CANNED_DIR="${CMAKE_CURRENT_SOURCE_DIR}/canned")
target_link_libraries(quaven_catalogue_server_bin PRIVATE Qt6::Core Qt6::Network)
quaven_warnings(quaven_catalogue_server_bin)
