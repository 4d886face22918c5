# Audio fixture builders shared by the engine's tests and benchmarks. Plain C++.
add_library(quaven_audio_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/audio_fixtures.cpp)
target_include_directories(quaven_audio_fixtures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
find_package(ZLIB REQUIRED)
target_link_libraries(quaven_audio_fixtures PRIVATE ZLIB::ZLIB)
quaven_warnings(quaven_audio_fixtures)
