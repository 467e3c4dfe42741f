/* Times commands in turns, one run of each after the other, for the
 * start-up benchmark and for comparing builds: the machine's speed changes
 * within seconds, and a run is best compared with the runs just beside it.
 *
 *   turns [-null] RUNS SOURCE TARGET[,TARGET...] -- COMMAND [ARG...] [; COMMAND [ARG...]]...
 *
 * Before every run, each TARGET is made a copy of SOURCE (not timed). Each
 * command's standard output and error go to a pipe that a thread of this
 * program reads as they come, as a pipeline step's log is captured, or with
 * -null to /dev/null. After ten
 * runs of each command that are not counted, RUNS runs of each are timed from
 * the start of the process to its end. Prints the median of each command in
 * seconds, one line each, in the order given. Exits 1 when a command fails. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kWarmup = 10, kMaxCommands = 16, kMaxTargets = 8 };

static int logPipe[2];

static void* drain(void* unused) {
  (void)unused;
  char buffer[1 << 14];
  while (read(logPipe[0], buffer, sizeof buffer) > 0) {
  }
  return NULL;
}

static int copyFile(const char* from, const char* to) {
  static char text[1 << 20];
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  int out = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return -1;
  }
  ssize_t n;
  int ok = 1;
  while ((n = read(in, text, sizeof text)) > 0) ok = ok && write(out, text, (size_t)n) == n;
  close(in);
  return close(out) == 0 && ok && n == 0 ? 0 : -1;
}

static int compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  const int toNull = argc > 1 && strcmp(argv[1], "-null") == 0;
  if (toNull) {
    --argc;
    ++argv;
  }
  if (argc < 6 || strcmp(argv[4], "--") != 0) {
    fprintf(stderr, "usage: turns [-null] RUNS SOURCE TARGET[,TARGET...] -- COMMAND [ARG...] [; COMMAND [ARG...]]...\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  const char* source = argv[2];
  char* targets[kMaxTargets];
  int ntargets = 0;
  for (char* t = strtok(argv[3], ","); t != NULL && ntargets < kMaxTargets; t = strtok(NULL, ","))
    targets[ntargets++] = t;
  char** commands[kMaxCommands];
  int ncommands = 0;
  commands[ncommands++] = &argv[5];
  for (int i = 5; i < argc; ++i) {
    if (strcmp(argv[i], ";") != 0) continue;
    argv[i] = NULL;
    if (ncommands == kMaxCommands || i + 1 == argc) return 2;
    commands[ncommands++] = &argv[i + 1];
  }
  if (runs < 1) return 2;

  if (pipe2(logPipe, O_CLOEXEC) != 0) return 1;
  pthread_t reader;
  if (pthread_create(&reader, NULL, drain, NULL) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (toNull) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_adddup2(&actions, logPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, logPipe[1], 2);
  }

  double* times = calloc((size_t)runs * (size_t)ncommands, sizeof *times);
  if (times == NULL) return 1;
  for (int run = -kWarmup; run < runs; ++run) {
    for (int c = 0; c < ncommands; ++c) {
      for (int t = 0; t < ntargets; ++t) {
        if (copyFile(source, targets[t]) != 0) {
          perror(targets[t]);
          return 1;
        }
      }
      struct timespec start, end;
      clock_gettime(CLOCK_MONOTONIC, &start);
      pid_t pid;
      int status = 0;
      if (posix_spawnp(&pid, commands[c][0], &actions, NULL, commands[c], environ) != 0 ||
          waitpid(pid, &status, 0) != pid) {
        perror(commands[c][0]);
        return 1;
      }
      clock_gettime(CLOCK_MONOTONIC, &end);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "turns: %s failed\n", commands[c][0]);
        return 1;
      }
      if (run >= 0) {
        times[(size_t)c * (size_t)runs + (size_t)run] =
            (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
      }
    }
  }
  for (int c = 0; c < ncommands; ++c) {
    double* mine = times + (size_t)c * (size_t)runs;
    qsort(mine, (size_t)runs, sizeof *mine, compare);
    printf("%.9f\n", mine[runs / 2]);
  }
  return 0;
}
