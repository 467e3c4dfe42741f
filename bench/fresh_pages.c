/* How long it takes to have a file in memory and read it once: read() into
 * fresh anonymous memory (huge pages, 4 KiB pages, or 4 KiB pages brought in
 * first with MADV_POPULATE_WRITE), or the file mapped (with or without
 * MAP_POPULATE). Run each way as a process of its own, in turns, so that
 * each starts with fresh memory:
 *
 *   fresh_pages huge|small|populate|map|map-populate FILE
 *
 * Prints the way and the milliseconds it took. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: fresh_pages huge|small|populate|map|map-populate FILE\n");
    return 2;
  }
  const char* way = argv[1];
  int fd = open(argv[2], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return 1;
  size_t n = (size_t)st.st_size;
  double start = now();
  const char* p;
  if (strcmp(way, "map") == 0 || strcmp(way, "map-populate") == 0) {
    p = mmap(NULL, n, PROT_READ, MAP_PRIVATE | (strcmp(way, "map") ? MAP_POPULATE : 0), fd, 0);
    if (p == MAP_FAILED) return 1;
  } else {
    const size_t huge = (size_t)2 << 20;
    char* room = mmap(NULL, n + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED) return 1;
    char* q = (char*)(((unsigned long)room + huge - 1) & ~(huge - 1));
    if (strcmp(way, "huge") == 0)
      madvise(q, n, MADV_HUGEPAGE);
    else if (strcmp(way, "populate") == 0)
      madvise(q, (n + 4095) & ~(size_t)4095, MADV_POPULATE_WRITE);
    else if (strcmp(way, "small") != 0)
      return 2;
    for (size_t done = 0; done < n;) {
      ssize_t got = read(fd, q + done, n - done > (1 << 20) ? (1 << 20) : n - done);
      if (got <= 0) return 1;
      done += (size_t)got;
    }
    p = q;
  }
  unsigned long sum = 0;
  for (size_t i = 0; i < n; i += 64) sum += (unsigned char)p[i];
  printf("%s %.1f ms (%lu)\n", way, (now() - start) * 1e3, sum & 1);
  return 0;
}
