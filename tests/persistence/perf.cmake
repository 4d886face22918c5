find_package(Qt6 REQUIRED COMPONENTS Test)
quaven_add_test(persistence_fold_test GROUP persistence_tests
  SOURCES test_main.cpp stats_fold_test.cpp sqlite_values_test.cpp playlist_batch_test.cpp
  LIBS quaven_app_persistence Qt6::Test)
