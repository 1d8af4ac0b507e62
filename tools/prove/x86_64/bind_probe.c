/* SPDX-License-Identifier: MIT */
/* Loads LIBRARY and prints where its gl_sqrt is bound on this CPU, as an
 * address of the library's own (hex): what its resolver returned. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

double _vorn_sqrt(double x);
double _vorn_sqrt(double x) { return x; }

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: bind_probe LIBRARY\n");
    return 2;
  }
  void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  void *bound = library ? dlsym(library, "gl_sqrt") : NULL;
  Dl_info info;
  if (bound == NULL || dladdr(bound, &info) == 0) {
    fprintf(stderr, "bind_probe: %s\n", dlerror());
    return 1;
  }
  printf("%lx\n", (unsigned long)((uintptr_t)bound - (uintptr_t)info.dli_fbase));
  return 0;
}
