// Invariant checks. VOSK_ASSERT(cond) states what a file's header promises
// at the place that relies on it. In the checking builds (Debug, which the
// sanitizer tests use, and the fuzz build: VOSK_CHECKS set) a false
// condition prints the file, line and condition on standard error and
// aborts; elsewhere the condition is not evaluated and costs nothing.
#pragma once

#if defined(VOSK_CHECKS) && VOSK_CHECKS
[[noreturn]] void check_failed(const char *file, int line, const char *condition);
#define VOSK_ASSERT(cond) ((cond) ? static_cast<void>(0) : check_failed(__FILE__, __LINE__, #cond))
#else
// Still compiled (names stay used, typos show), never run.
#define VOSK_ASSERT(cond) static_cast<void>(sizeof(!(cond)))
#endif
