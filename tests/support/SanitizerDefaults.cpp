// The sanitizers' options for every test program, read at start-up; options
// in the environment come on top. Compiled in rather than set by CTest, whose
// test discovery keeps only the first variable of an environment list.

#ifndef KIVORA_LSAN_SUPPRESSIONS
#error "KIVORA_LSAN_SUPPRESSIONS names the leak checker's suppressions"
#endif

extern "C" const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0"; }
extern "C" const char* __lsan_default_options() { return "suppressions=" KIVORA_LSAN_SUPPRESSIONS; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
