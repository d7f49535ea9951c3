// Starting tolvex. The front end installs no signal handler, so a child has
// no disposition to reset and needs nothing but its execve: it runs on a
// stack of its own in the parent's memory (CLONE_VM), and the parent waits
// until it has exec'd or failed (CLONE_VFORK). The PATH lookup is done once,
// in the parent.
#include "spawn.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <skalibs/bytestr.h>
#include <skalibs/config.h>
#include <skalibs/djbunix.h>
#include <skalibs/stralloc.h>
}

// The file found and the name it was found for; kept until the process ends.
static stralloc spawn_found = STRALLOC_ZERO;
static char const *spawn_found_for = nullptr;

// The child's stack: it only calls dup2 or fcntl, execve and _exit. clone
// aligns the top that it is given as the architecture needs.
static char spawn_stack[16384];

struct spawn_job {
  char const *file;
  char const *const *argv;
  int stdout_fd;  // -1: the inherited standard output
  int error;      // set by the child when it could not exec
};

char const *spawn_lookup(char const *name)
{
  if (spawn_found_for && !strcmp(spawn_found_for, name)) return spawn_found.s;
  if (strchr(name, '/')) return name;
  spawn_found_for = nullptr;
  char const *path = getenv("PATH");
  if (!path) path = SKALIBS_DEFAULTPATH;
  size_t name_len = strlen(name);
  int error = ENOENT;
  while (*path) {
    size_t len = str_chr(path, ':');
    if (len) {
      spawn_found.len = 0;
      if (!stralloc_catb(&spawn_found, path, len) || !stralloc_catb(&spawn_found, "/", 1) ||
          !stralloc_catb(&spawn_found, name, name_len + 1)) {
        return nullptr;
      }
      struct stat st {
      };
      if (stat(spawn_found.s, &st) == 0) {
        if (S_ISREG(st.st_mode) && access(spawn_found.s, X_OK) == 0) {
          spawn_found_for = name;
          return spawn_found.s;
        }
        error = EACCES;
      } else if (errno == EACCES) {
        error = EACCES;
      }
    }
    path += len;
    if (*path) ++path;
  }
  errno = error;
  return nullptr;
}

// The child: standard output onto the pipe, then the exec. A pipe end that
// already is descriptor 1 only loses its close-on-exec flag. Not built with
// the address sanitizer, which cannot follow a stack of this kind.
__attribute__((no_sanitize("address"))) static int spawn_child_main(void *arg)
{
  auto job = static_cast<spawn_job *>(arg);
  bool failed = false;
  if (job->stdout_fd == 1) {
    failed = fcntl(1, F_SETFD, 0) == -1;
  } else if (job->stdout_fd >= 0) {
    failed = dup2(job->stdout_fd, 1) == -1;
  }
  if (!failed) execve(job->file, const_cast<char *const *>(job->argv), environ);
  job->error = errno;
  // The parent reaps this child and reports job->error, so the status is not
  // read; 127 is what a shell's child exits with when the command could not
  // be run.
  _exit(127);
}

pid_t spawn_child(char const *const *argv, int *stdout_pipe)
{
  spawn_job job = {spawn_lookup(argv[0]), argv, -1, 0};
  if (!job.file) return 0;
  // Both ends close on exec: the child keeps only its copy on descriptor 1.
  int fds[2] = {-1, -1};
  if (stdout_pipe) {
    if (pipe2(fds, O_CLOEXEC) == -1) return 0;
    job.stdout_fd = fds[1];
  }
  pid_t pid = clone(spawn_child_main, spawn_stack + sizeof spawn_stack,
                    CLONE_VM | CLONE_VFORK | SIGCHLD, &job);
  if (pid > 0 && job.error) {
    // It has already exited: reap it and report why it could not start.
    int wait_status = 0;
    waitpid_nointr(pid, &wait_status, 0);
    errno = job.error;
    pid = 0;
  }
  int saved_errno = errno;
  if (stdout_pipe) {
    close(fds[1]);
    if (pid > 0) {
      *stdout_pipe = fds[0];
    } else {
      close(fds[0]);
    }
  }
  errno = saved_errno;
  return pid > 0 ? pid : 0;
}

void spawn_exec(char const *const *argv)
{
  char const *file = spawn_lookup(argv[0]);
  if (file) execve(file, const_cast<char *const *>(argv), environ);
}
