// Run-time options of the address and undefined-behaviour sanitizers, built
// into every program of a sanitizer build so that the programs tests start
// (and the search service the session bus starts) behave alike without any
// environment. Options given in ASAN_OPTIONS or UBSAN_OPTIONS still apply
// after these.

extern "C" {

// Leaks are not checked: Qt and GLib keep their singletons to the end.
// Freed memory waits in a quarantine of 16 MB (rather than 256) before it is
// handed out again: tests start many programs (helpers, children rerun as
// another user), and the larger one made each of them touch hundreds of
// megabytes of fresh pages; a use after free within the same turn of work is
// still caught.
const char* __asan_default_options()
{
    return "detect_leaks=0:quarantine_size_mb=16";
}

const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

} // extern "C"
