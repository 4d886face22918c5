find_package(Qt6 REQUIRED COMPONENTS Test)
quaven_add_test(persistence_part2_test
  SOURCES test_main.cpp local_files_test.cpp playlists_test.cpp outbox_stats_test.cpp backup_reset_test.cpp
  LIBS quaven_app_persistence Qt6::Test)
