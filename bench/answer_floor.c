/* The least a run that is given an empty name can cost: a dynamically linked C program that
 * writes the bytes the tool writes in such a run to standard output and exits. bench/run
 * builds it with the system's C compiler, the bytes given as BENCH_BYTES (a C string). */
#include <unistd.h>

static const char kBytes[] = BENCH_BYTES;

int main(void) {
  const ssize_t length = (ssize_t)(sizeof kBytes - 1);
  return write(STDOUT_FILENO, kBytes, (size_t)length) == length ? 0 : 1;
}
