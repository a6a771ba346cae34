// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The sanitizers' options for every test program, read at start-up; options
// in the environment come on top. Compiled in rather than set by CTest, whose
// test discovery keeps only the first variable of an environment list.

#ifndef KIVORA_LSAN_SUPPRESSIONS
#error "KIVORA_LSAN_SUPPRESSIONS names the leak checker's suppressions"
#endif

// Dynamic TLS is not tracked through __tls_get_addr: after a library that
// Qt or Mesa loaded is unloaded again, the leak checker's tracer read its
// stale thread-local block and crashed at exit ("Tracer caught signal 11",
// a DTLS range like 0x4544-0x1800005646), in about one render-test program
// in eight on two busy cores. Untracked, such blocks are not scanned, which
// can only add reports, never hide a leak.
extern "C" const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"; }
extern "C" const char* __lsan_default_options() { return "suppressions=" KIVORA_LSAN_SUPPRESSIONS; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
