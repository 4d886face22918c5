find_package(QCoro6 REQUIRED COMPONENTS Core)
# Player core tests. The core is compiled from its own sources so that these tests need
# neither the engine binding nor the settings store: they drive a scripted engine.
set(PLAYER_CORE_DIR ${CMAKE_CURRENT_LIST_DIR}/../../app/shell)
add_library(quaven_player_core_for_tests STATIC
  ${PLAYER_CORE_DIR}/queue_model.cpp
  ${PLAYER_CORE_DIR}/subsong_rules.cpp
  ${PLAYER_CORE_DIR}/queue_persistence.cpp
  ${PLAYER_CORE_DIR}/player_controller.cpp
  ${PLAYER_CORE_DIR}/queue_controller.cpp
  ${PLAYER_CORE_DIR}/engine_params.cpp
  ${PLAYER_CORE_DIR}/media_session.cpp)
set_target_properties(quaven_player_core_for_tests PROPERTIES AUTOMOC ON)
target_include_directories(quaven_player_core_for_tests PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../../app)
target_link_libraries(quaven_player_core_for_tests PUBLIC quaven_qt Qt6::DBus QCoro6::Core)
quaven_warnings(quaven_player_core_for_tests)
quaven_use_qt_pch(quaven_player_core_for_tests)

quaven_add_test(player_queue_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/queue_model_test.cpp ${CMAKE_CURRENT_LIST_DIR}/queue_controller_test.cpp
  LIBS quaven_player_core_for_tests)
quaven_add_test(player_persistence_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/queue_persistence_test.cpp
  LIBS quaven_player_core_for_tests)
quaven_add_test(player_controller_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_tick_test.cpp ${CMAKE_CURRENT_LIST_DIR}/player_controller_test.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_params_test.cpp
  LIBS quaven_player_core_for_tests)
quaven_add_test(player_mpris_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mpris_test.cpp
  LIBS quaven_player_core_for_tests
  WRAPPER dbus-run-session --)

# The controller against a real library database, and the texts of its messages.
if(TARGET quaven_app_persistence AND TARGET quaven_app_l10n)
  quaven_add_test(player_library_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_library_test.cpp ${PLAYER_CORE_DIR}/player_library.cpp
            ${PLAYER_CORE_DIR}/player_messages.cpp
    LIBS quaven_player_core_for_tests quaven_app_persistence quaven_app_l10n)
endif()

# The real engine, heard through SDL's disk driver.
if(TARGET quaven_app_engine AND TARGET quaven_audio AND TARGET quaven_audio_fixtures)
  quaven_add_test(player_gapless_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_gapless_test.cpp ${PLAYER_CORE_DIR}/quaven_audio_player_engine.cpp
    LIBS quaven_player_core_for_tests quaven_app_engine quaven_audio_fixtures
    ENGINE)
endif()
