// SPDX-License-Identifier: MIT
// What a GNU indirect function's resolver needs: it runs while relocations
// are applied, before the sanitizers' run-time or a static program's
// thread-local storage is set up, so it must not be instrumented, nor check
// a stack canary.
#pragma once

#if defined(__has_attribute)
#if __has_attribute(no_stack_protector)
#define VORN_NO_STACK_PROTECTOR __attribute__((no_stack_protector))
#endif
#if __has_attribute(disable_sanitizer_instrumentation)  // Clang: entry and exit too
#define VORN_UNINSTRUMENTED __attribute__((disable_sanitizer_instrumentation))
#endif
#endif
#if !defined(VORN_NO_STACK_PROTECTOR)
#define VORN_NO_STACK_PROTECTOR
#endif
#if !defined(VORN_UNINSTRUMENTED)
#define VORN_UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined", "thread")))
#endif

// A resolver, in namespace vorn::resolver under the name it binds:
//   [[gnu::used]] VORN_RESOLVER decltype(&name) name() { ... }
// Its linkage is external but hidden, never exported: so the debug info
// ties it to the indirect function's symbol, and an ABI tool (abidw) reads
// the name's type as the type of the function its resolver returns.
#define VORN_RESOLVER \
  VORN_UNINSTRUMENTED VORN_NO_STACK_PROTECTOR __attribute__((visibility("hidden")))
