quaven_add_test(persistence_favourites_presets_caches_cleanup_test GROUP persistence_tests
  SOURCES test_main.cpp favourites_presets_test.cpp format_caches_test.cpp cleanup_test.cpp
  LIBS quaven_app_persistence Qt6::Test)
