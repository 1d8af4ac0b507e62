/* SPDX-License-Identifier: MIT */
/* Calls gl_sqrt(4.0f) with a _vorn_sqrt that records the stack pointer at
 * its entry, and prints it mod 16: 8 where the call was aligned as the
 * x86-64 ABI says. The call runs in a child, which may crash after the
 * record (a frame too small loses the return address); the record is in
 * memory it shares with this process. */
#include <stdio.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

float gl_sqrt(float x);
extern unsigned long *vorn_probe_rsp;
unsigned long *vorn_probe_rsp;

/* The host's routine: records rsp, returns its argument. */
__asm__(
    ".text\n"
    ".globl _vorn_sqrt\n"
    "_vorn_sqrt:\n"
    "  movq vorn_probe_rsp(%rip), %rax\n"
    "  movq %rsp, (%rax)\n"
    "  ret\n");

int main(void) {
  vorn_probe_rsp =
      mmap(NULL, sizeof *vorn_probe_rsp, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (vorn_probe_rsp == MAP_FAILED) {
    perror("align_probe: mmap");
    return 1;
  }
  *vorn_probe_rsp = 1; /* odd: no rsp of a call */
  pid_t child = fork();
  if (child < 0) {
    perror("align_probe: fork");
    return 1;
  }
  if (child == 0) {
    volatile float root = gl_sqrt(4.0f);
    (void)root;
    _exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || *vorn_probe_rsp == 1) {
    fprintf(stderr, "align_probe: gl_sqrt never called _vorn_sqrt\n");
    return 1;
  }
  printf("%lu\n", *vorn_probe_rsp % 16);
  return 0;
}
