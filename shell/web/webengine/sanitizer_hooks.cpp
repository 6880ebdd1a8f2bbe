// The sanitizer setting of every program that loads the browser engine, a system library built
// without the sanitizers: the engine frees some of its objects through a base without a virtual
// destructor, which is not the project's to check.

#if defined(__SANITIZE_ADDRESS__)

extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

#endif
