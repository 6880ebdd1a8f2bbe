// The leak checker's suppressions of the programs (not the tests, which carry their own) that
// load the browser engine: the engine's own allocations, and fontconfig's and the desktop bus's
// caches that live as long as the process.

#if defined(__SANITIZE_ADDRESS__)

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libQt6WebEngineCore.so\n";
}

#endif
