// Sanitizer settings for the programs that load the browser engine, a system library built
// without the sanitizers: its own allocations are not the project's to check. Fontconfig keeps
// caches for the life of the process.

#if defined(__SANITIZE_ADDRESS__)

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libQt6WebEngineCore.so\n";
}

// The engine frees some of its objects through a base without a virtual destructor.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

#endif
