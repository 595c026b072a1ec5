// Built into every test program of a sanitizer build. The runtimes read
// these before main, so a test behaves the same whether ctest, a script or
// a developer starts it; options set in the environment still win.

extern "C" {

#if defined(SONIVAL_ASAN)
const char* __asan_default_options()
{
    return "abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1";
}

const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

// Only leaks inside third-party libraries are suppressed; the file says which.
const char* __lsan_default_options()
{
    return "suppressions=" SONIVAL_SUPPRESSIONS_DIR "/lsan.supp:print_suppressions=0";
}
#endif

#if defined(SONIVAL_TSAN)
// Every report is printed; any report makes the program exit with a failure.
const char* __tsan_default_options()
{
    return "suppressions=" SONIVAL_SUPPRESSIONS_DIR "/tsan.supp:print_suppressions=0:second_deadlock_stack=1";
}
#endif
}
