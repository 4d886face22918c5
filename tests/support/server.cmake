# The loopback catalogue server: a library for tests and a program a person can start.
set(CATALOGUE_SERVER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/catalogue_server.cpp ${CMAKE_CURRENT_LIST_DIR}/catalogue_server.h
  ${CMAKE_CURRENT_LIST_DIR}/catalogue_data.cpp ${CMAKE_CURRENT_LIST_DIR}/catalogue_data.h
  ${CMAKE_CURRENT_LIST_DIR}/catalogue_data_set.cpp ${CMAKE_CURRENT_LIST_DIR}/catalogue_data_bulk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stored_zip.cpp ${CMAKE_CURRENT_LIST_DIR}/stored_zip.h
  ${CMAKE_CURRENT_LIST_DIR}/server_account.cpp ${CMAKE_CURRENT_LIST_DIR}/server_songs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_search.cpp ${CMAKE_CURRENT_LIST_DIR}/server_browse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_artists.cpp ${CMAKE_CURRENT_LIST_DIR}/server_charts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_library.cpp ${CMAKE_CURRENT_LIST_DIR}/server_playlists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_presets.cpp ${CMAKE_CURRENT_LIST_DIR}/server_artwork.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_faults.cpp ${CMAKE_CURRENT_LIST_DIR}/server_state.cpp)
add_library(quaven_catalogue_server STATIC ${CATALOGUE_SERVER_SOURCES})
set_target_properties(quaven_catalogue_server PROPERTIES AUTOMOC ON POSITION_INDEPENDENT_CODE ON)
target_include_directories(quaven_catalogue_server PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(quaven_catalogue_server PUBLIC Qt6::Core Qt6::Network PRIVATE Qt6::Gui quaven_audio_fixtures)
quaven_warnings(quaven_catalogue_server)

add_executable(quaven_catalogue_server_bin ${CMAKE_CURRENT_LIST_DIR}/catalogue_server_main.cpp)
set_target_properties(quaven_catalogue_server_bin PROPERTIES OUTPUT_NAME quaven_catalogue_server)
target_link_libraries(quaven_catalogue_server_bin PRIVATE quaven_catalogue_server)
quaven_warnings(quaven_catalogue_server_bin)
