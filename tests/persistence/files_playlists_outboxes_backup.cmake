find_package(Qt6 REQUIRED COMPONENTS Test)
# The fixtures write their archives with libarchive itself; the code under test still goes
# through its on-demand functions, linked first.
find_package(LibArchive REQUIRED)
quaven_add_test(persistence_files_playlists_outboxes_backup_test GROUP persistence_archive_tests
  SOURCES test_main.cpp local_files_test.cpp playlists_test.cpp outbox_stats_test.cpp backup_reset_test.cpp
  LIBS quaven_app_persistence Qt6::Test quaven_archive_on_demand LibArchive::LibArchive)
