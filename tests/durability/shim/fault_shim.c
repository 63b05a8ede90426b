// Preloaded into the door by the durability tests. It sees every call that
// changes a file of the game directory (its working directory) and can
// stop the process there. Set in the child's environment only:
//   KVFAULT_LOG=path     one line per change point, with the data written,
//                        so a test can count the points and rebuild what a
//                        power cut would have left: W path offset hex-data,
//                        S path (file synced), D path (directory synced),
//                        T path size, R from to, U path; and, no points,
//                        C path (created), O path (emptied by its open),
//                        X n action what (the point the test chose)
//   KVFAULT_AT=n         at the n-th point (from 1) ...
//   KVFAULT_DO=kill|eio|enospc|stop   ... be killed, or fail with that
//                        error (a write that fails for lack of space writes
//                        half of its bytes first, as a filling disk does),
//                        or stop (SIGSTOP) before the change, which goes on
//                        once the test sends SIGCONT
//   KVFAULT_OPEN=NAME:n:errno    the n-th open of the file NAME fails
//   KVFAULT_CLOCK=seconds        the time of day the door reads, frozen
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

// Paths here are the game directory's own short names; a log line cut at
// PATH_MAX would only be a test's problem.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif

static char g_dir[PATH_MAX];
static size_t g_dirLen;
static long g_points;
static int g_ready;

static void Init(void) {
    if (g_ready) return;
    g_ready = 1;
    if (getcwd(g_dir, sizeof g_dir) == NULL) g_dir[0] = '\0';
    g_dirLen = strlen(g_dir);
}

typedef ssize_t (*PwriteFn)(int, const void*, size_t, off_t);
typedef ssize_t (*WriteFn)(int, const void*, size_t);
typedef int (*FdFn)(int);
typedef int (*TruncFn)(int, off_t);
typedef int (*RenameFn)(const char*, const char*);
typedef int (*UnlinkFn)(const char*);
typedef int (*OpenFn)(const char*, int, ...);
typedef int (*OpenatFn)(int, const char*, int, ...);
typedef int (*ClockFn)(clockid_t, struct timespec*);

// The next definition of a libc function (a function pointer through
// memcpy: ISO C has no cast from dlsym's object pointer).
#define LOAD(var, name)                           \
    do {                                          \
        if (!(var)) {                             \
            void* next_ = dlsym(RTLD_NEXT, name); \
            memcpy(&(var), &next_, sizeof(var));  \
        }                                         \
    } while (0)

// The absolute path of a name as the door gave it; 0 when it lies outside
// the game directory and its folders.
static int InGame(const char* name, char* out) {
    Init();
    if (name[0] == '/') snprintf(out, PATH_MAX, "%s", name);
    else snprintf(out, PATH_MAX, "%s/%s", g_dir, name);
    return g_dirLen > 0 && strncmp(out, g_dir, g_dirLen) == 0 && out[g_dirLen] == '/';
}

// The path behind a descriptor of a regular file or directory in the game
// directory; kind is 'f' or 'd'.
static int FdInGame(int fd, char* out, char* kind) {
    struct stat st;
    if (fstat(fd, &st) != 0) return 0;
    if (S_ISREG(st.st_mode)) *kind = 'f';
    else if (S_ISDIR(st.st_mode)) *kind = 'd';
    else return 0;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0) return 0;
    target[n] = '\0';
    Init();
    if (*kind == 'd') {
        snprintf(out, PATH_MAX, "%s", target);
        return strcmp(target, g_dir) == 0 || (strncmp(target, g_dir, g_dirLen) == 0 && target[g_dirLen] == '/');
    }
    return InGame(target, out);
}

static void Log(const char* line, const void* data, size_t n) {
    const char* path = getenv("KVFAULT_LOG");
    if (path == NULL) return;
    static OpenFn realOpen;
    static WriteFn realWrite;
    LOAD(realOpen, "open");
    LOAD(realWrite, "write");
    const int fd = realOpen(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t len = strlen(line);
    char* buf = malloc(len + 2 * n + 2);
    if (buf != NULL) {
        memcpy(buf, line, len);
        static const char hex[] = "0123456789abcdef";
        const unsigned char* p = data;
        for (size_t i = 0; i < n; ++i) {
            buf[len++] = hex[p[i] >> 4];
            buf[len++] = hex[p[i] & 15];
        }
        buf[len++] = '\n';
        realWrite(fd, buf, len);
        free(buf);
    }
    close(fd);
}

enum Verdict { kGo, kFail };

// Counts a change point; at the chosen one the process dies here or the
// call fails with the chosen error (returned in *err).
static enum Verdict Point(const char* what, int* err) {
    ++g_points;
    const char* at = getenv("KVFAULT_AT");
    if (at == NULL || atol(at) != g_points) return kGo;
    const char* action = getenv("KVFAULT_DO");
    char line[PATH_MAX + 64];
    snprintf(line, sizeof line, "X %ld %s %s", g_points, action ? action : "kill", what);
    Log(line, NULL, 0);
    if (action == NULL || strcmp(action, "kill") == 0) raise(SIGKILL);
    if (strcmp(action, "stop") == 0) {
        raise(SIGSTOP);
        return kGo;
    }
    *err = strcmp(action, "enospc") == 0 ? ENOSPC : EIO;
    return kFail;
}

static ssize_t DoWrite(int fd, const void* data, size_t n, off_t offset, int positioned) {
    static PwriteFn realPwrite;
    static WriteFn realWrite;
    LOAD(realPwrite, "pwrite64");
    LOAD(realWrite, "write");
    char path[PATH_MAX];
    char kind;
    if (!FdInGame(fd, path, &kind) || kind != 'f')
        return positioned ? realPwrite(fd, data, n, offset) : realWrite(fd, data, n);
    if (!positioned) offset = lseek(fd, 0, SEEK_CUR);
    int err = 0;
    char what[PATH_MAX + 64];
    snprintf(what, sizeof what, "W %s %lld ", path, (long long)offset);
    if (Point(what, &err) == kFail) {
        if (err == ENOSPC && n > 1) {
            const ssize_t half = realPwrite(fd, data, n / 2, offset);
            if (half > 0) {
                snprintf(what, sizeof what, "W %s %lld ", path, (long long)offset);
                Log(what, data, (size_t)half);
            }
        }
        errno = err;
        return -1;
    }
    const ssize_t done = positioned ? realPwrite(fd, data, n, offset) : realWrite(fd, data, n);
    if (done > 0) Log(what, data, (size_t)done);
    return done;
}

ssize_t pwrite(int fd, const void* data, size_t n, off_t offset) { return DoWrite(fd, data, n, offset, 1); }
ssize_t pwrite64(int fd, const void* data, size_t n, off_t offset) { return DoWrite(fd, data, n, offset, 1); }
ssize_t write(int fd, const void* data, size_t n) { return DoWrite(fd, data, n, 0, 0); }

static int DoSync(int fd, const char* name) {
    FdFn real = NULL;
    LOAD(real, name);
    char path[PATH_MAX];
    char kind;
    if (!FdInGame(fd, path, &kind)) return real(fd);
    char what[PATH_MAX + 8];
    snprintf(what, sizeof what, "%c %s", kind == 'd' ? 'D' : 'S', path);
    int err = 0;
    if (Point(what, &err) == kFail) {
        errno = err;
        return -1;
    }
    const int rc = real(fd);
    if (rc == 0) Log(what, NULL, 0);
    return rc;
}

int fsync(int fd) { return DoSync(fd, "fsync"); }
int fdatasync(int fd) { return DoSync(fd, "fdatasync"); }

static int DoTruncate(int fd, off_t size, const char* name) {
    TruncFn real = NULL;
    LOAD(real, name);
    char path[PATH_MAX];
    char kind;
    if (!FdInGame(fd, path, &kind) || kind != 'f') return real(fd, size);
    char what[PATH_MAX + 32];
    snprintf(what, sizeof what, "T %s %lld", path, (long long)size);
    int err = 0;
    if (Point(what, &err) == kFail) {
        errno = err;
        return -1;
    }
    const int rc = real(fd, size);
    if (rc == 0) Log(what, NULL, 0);
    return rc;
}

int ftruncate(int fd, off_t size) { return DoTruncate(fd, size, "ftruncate"); }
int ftruncate64(int fd, off_t size) { return DoTruncate(fd, size, "ftruncate64"); }

int rename(const char* from, const char* to) {
    static RenameFn real;
    LOAD(real, "rename");
    char a[PATH_MAX], b[PATH_MAX];
    if (!InGame(from, a) || !InGame(to, b)) return real(from, to);
    char what[2 * PATH_MAX + 8];
    snprintf(what, sizeof what, "R %s %s", a, b);
    int err = 0;
    if (Point(what, &err) == kFail) {
        errno = err;
        return -1;
    }
    const int rc = real(from, to);
    if (rc == 0) Log(what, NULL, 0);
    return rc;
}

int unlink(const char* name) {
    static UnlinkFn real;
    LOAD(real, "unlink");
    char a[PATH_MAX];
    if (!InGame(name, a)) return real(name);
    char what[PATH_MAX + 8];
    snprintf(what, sizeof what, "U %s", a);
    int err = 0;
    if (Point(what, &err) == kFail) {
        errno = err;
        return -1;
    }
    const int rc = real(name);
    if (rc == 0) Log(what, NULL, 0);
    return rc;
}

// Opens are no change points, but a new file or one emptied on opening is
// part of what a power cut keeps or loses.
static int Opened(const char* name, int flags, int fd, int existed) {
    char a[PATH_MAX];
    if (fd < 0 || !InGame(name, a)) return fd;
    char what[PATH_MAX + 8];
    if (!existed && (flags & O_CREAT)) {
        snprintf(what, sizeof what, "C %s", a);
        Log(what, NULL, 0);
    } else if (flags & O_TRUNC) {
        snprintf(what, sizeof what, "O %s", a);
        Log(what, NULL, 0);
    }
    return fd;
}

// KVFAULT_OPEN=NAME:n:errno
static int OpenRefused(const char* name) {
    const char* target = getenv("KVFAULT_OPEN");
    if (target == NULL) return 0;
    const char* colon = strchr(target, ':');
    if (colon == NULL) return 0;
    const char* base = strrchr(name, '/');
    base = base ? base + 1 : name;
    if (strlen(base) != (size_t)(colon - target) || strncasecmp(base, target, (size_t)(colon - target)) != 0) return 0;
    static long seen;
    long n = 0;
    int err = EIO;
    sscanf(colon + 1, "%ld:%d", &n, &err);
    if (++seen != n) return 0;
    errno = err;
    return 1;
}

static int DoOpen(const char* name, int flags, mode_t mode, const char* real) {
    if (OpenRefused(name)) return -1;
    const int existed = access(name, F_OK) == 0;
    OpenFn fn = NULL;
    LOAD(fn, real);
    return Opened(name, flags, fn(name, flags, mode), existed);
}

static int DoOpenat(int dirfd, const char* name, int flags, mode_t mode, const char* real) {
    if (OpenRefused(name)) return -1;
    const int existed = faccessat(dirfd, name, F_OK, 0) == 0;
    OpenatFn fn = NULL;
    LOAD(fn, real);
    const int fd = fn(dirfd, name, flags, mode);
    return dirfd == AT_FDCWD ? Opened(name, flags, fd, existed) : fd;
}

#define MODE_ARG(flags, mode)              \
    mode_t mode = 0;                       \
    if ((flags) & (O_CREAT | O_TMPFILE)) { \
        va_list ap;                        \
        va_start(ap, flags);               \
        mode = (mode_t)va_arg(ap, int);    \
        va_end(ap);                        \
    }

int open(const char* name, int flags, ...) {
    MODE_ARG(flags, mode)
    return DoOpen(name, flags, mode, "open");
}
int open64(const char* name, int flags, ...) {
    MODE_ARG(flags, mode)
    return DoOpen(name, flags, mode, "open64");
}
int openat(int dirfd, const char* name, int flags, ...) {
    MODE_ARG(flags, mode)
    return DoOpenat(dirfd, name, flags, mode, "openat");
}
int openat64(int dirfd, const char* name, int flags, ...) {
    MODE_ARG(flags, mode)
    return DoOpenat(dirfd, name, flags, mode, "openat64");
}

int clock_gettime(clockid_t id, struct timespec* ts) {
    static ClockFn real;
    LOAD(real, "clock_gettime");
    const char* frozen = getenv("KVFAULT_CLOCK");
    if (frozen == NULL || (id != CLOCK_REALTIME && id != CLOCK_REALTIME_COARSE)) return real(id, ts);
    ts->tv_sec = (time_t)atoll(frozen);
    ts->tv_nsec = 500000000;
    return 0;
}
