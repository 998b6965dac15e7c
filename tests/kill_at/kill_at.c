/* A test's way to kill a program at a moment it plans, from outside the program.
 *
 * Preloaded (LD_PRELOAD) into the program under test, this library counts the calls that make
 * written data durable or visible under a name: fsync, fdatasync, rename, renameat, renameat2,
 * unlink and unlinkat. With KILL_AT_CALL=N in the environment, the program kills itself with
 * SIGKILL just before its Nth such call, so that the call never happens; a test that raises N
 * from 1 until the program finishes has cut it short at each of its points of no return.
 * Without KILL_AT_CALL (or with 0) it only counts. The program itself knows nothing of this. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <unistd.h>

static long kill_at;
static atomic_long calls;

__attribute__((constructor)) static void read_plan(void) {
  const char* at = getenv("KILL_AT_CALL");
  kill_at = at ? atol(at) : 0;
}

static void point(void) {
  if (atomic_fetch_add(&calls, 1) + 1 == kill_at) {
    /* Nothing runs after this in the program: no handler, no exit code of its own. */
    raise(SIGKILL);
  }
}

#define THROUGH(ret, name, params, args)                      \
  ret name params {                                           \
    static ret(*real) params;                                 \
    if (!real) *(void**)(&real) = dlsym(RTLD_NEXT, #name);    \
    point();                                                  \
    return real args;                                         \
  }

THROUGH(int, fsync, (int fd), (fd))
THROUGH(int, fdatasync, (int fd), (fd))
THROUGH(int, rename, (const char* from, const char* to), (from, to))
THROUGH(int, renameat, (int from_dir, const char* from, int to_dir, const char* to),
        (from_dir, from, to_dir, to))
THROUGH(int, renameat2,
        (int from_dir, const char* from, int to_dir, const char* to, unsigned int flags),
        (from_dir, from, to_dir, to, flags))
THROUGH(int, unlink, (const char* path), (path))
THROUGH(int, unlinkat, (int dir, const char* path, int flags), (dir, path, flags))
