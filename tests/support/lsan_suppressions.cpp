// Fontconfig keeps caches for the life of the process, which the leak checker reports at exit
// once a widget has drawn text. The browser engine of the web side is a system library built
// without the sanitizers: its own allocations are not the project's to check.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libQt6WebEngineCore.so\n";
}
