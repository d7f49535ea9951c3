// Starting tolvex: one PATH lookup for the whole run, then children that do
// nothing but execve.
#pragma once

#include <sys/types.h>

// The file that runs for name: name itself when it holds a slash, else the
// first regular, executable name/file under a PATH element (PATH unset: the
// default path). An empty element is skipped, never the current directory.
// Looked up once and kept for later calls, so name must live until the
// process ends. Null with errno set when there is none: EACCES if some
// candidate could not be used, else ENOENT.
char const *spawn_lookup(char const *name);

// Starts the file that spawn_lookup finds for argv[0], with argv and the
// process's environment. With stdout_pipe, the child's standard output is
// the writing end of a new pipe whose reading end lands in *stdout_pipe.
// Returns the child's pid, or 0 with errno set.
pid_t spawn_child(char const *const *argv, int *stdout_pipe);

// Replaces the process with the file that spawn_lookup finds for argv[0];
// returns only when that fails, with errno set.
void spawn_exec(char const *const *argv);
