// The application library is the union of the modules in app/; this unit only
// gives the shared library a version symbol of its own.
extern "C" const char* quaven_app_version() { return QUAVEN_APP_VERSION; }
