/* The floor of a save that never leaves the state file mixed, for the start-up
 * benchmark: a statically linked program that reads the file, writes its bytes
 * to a new file beside it with the old one's owner and mode, and renames the
 * new file over the old one. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  static char text[1 << 16];
  int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  ssize_t n = read(fd, text, sizeof text);
  struct stat st;
  if (n < 0 || fstat(fd, &st) != 0) return 1;
  close(fd);
  char name[4096];
  snprintf(name, sizeof name, "%s.save-XXXXXX", argv[1]);
  fd = mkostemp(name, O_CLOEXEC);
  if (fd < 0) return 1;
  if (fchown(fd, st.st_uid, st.st_gid) != 0 || fchmod(fd, st.st_mode & 07777) != 0 || write(fd, text, (size_t)n) != n ||
      close(fd) != 0 || rename(name, argv[1]) != 0) {
    unlink(name);
    return 1;
  }
  return 0;
}
