// The seam between the core and the machine. The core includes this header
// and nothing below it; platform/ is the only place that knows the program
// runs on Linux rather than on the DOS or Windows run time. The platform
// never calls into the core.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Error number in the run time's numbering (0..47). Set only when a wrapped
// call fails; the core never reads the C errno.
extern int plat_errno;
// The error numbers set by name, each with the run time's text for it.
enum : int {
    PLAT_ENOENT = 2,        // No such file or directory
    PLAT_EMFILE = 4,        // Too many open files
    PLAT_EACCES = 5,        // Permission denied
    PLAT_EBADF = 6,         // Bad file number
    PLAT_ENOMEM = 8,        // Not enough memory
    PLAT_ENOSERVICE = 14,   // (no text) every process service of the Windows build
    PLAT_ENODEV = 15,       // No such device
    PLAT_ECURDIR = 16,      // Attempted to remove current directory
    PLAT_EINVAL = 19,       // Invalid argument
    PLAT_E2BIG = 20,        // Arg list too big
    PLAT_ENOEXEC = 21,      // Exec format error
    PLAT_EXDEV = 22,        // Cross-device link
    PLAT_EFBIG = 27,        // (no text) file too large
    PLAT_ENOSPC = 28,       // (no text) no space left on the device
    PLAT_EPIPE = 32,        // (no text) broken pipe
    PLAT_EDOM = 33,         // Math argument
    PLAT_ERANGE = 34,       // Result too large
    PLAT_EEXIST = 35,       // File already exists
    PLAT_EDEADLOCK = 36,    // Possible deadlock
};
// Map a host errno value to the run time's numbering.
int plat_errno_from_host(int host_errno);
// Record the host's errno (after a failed host call) into plat_errno.
void plat_set_errno_from_host();
// The run time's text for an error number. Every text ends with "\n": the
// numbers it has no message for (14, 23 to 32, 37 to 47) read as "\n" alone.
const char *plat_strerror(int n);

// Number scanning as the run time's atof does it: leading blanks, sign,
// digits, fraction, exponent; anything else ends the number.
double plat_atof(const char *s);

// One byte from a stream, taken from its buffer directly (one thread, so
// no stream locking); EOF at the end or on a read error.
inline int plat_getc(FILE *f) { return getc_unlocked(f); }
// Bytes from a stream into buf, at most max, up to and including the first
// byte equal to stop (-1: no stop byte); taken from the stream's buffer a run
// at a time. Returns the count stored: fewer than max without the stop byte
// at the end means end of file (or a read error, which reads as one).
size_t plat_read_run(FILE *f, char *buf, size_t max, int stop);
// The bytes f's buffer holds unread, seen without a call: their start, with
// their count in *held (0 when the buffer is empty, or when the host gives
// no view of it). After ungetc they are the pushed-back bytes, which the
// stream serves first in the same way. plat_take_held takes the first n.
inline const char *plat_held(FILE *f, size_t *held) {
#ifdef __GLIBC__
    *held = static_cast<size_t>(f->_IO_read_end - f->_IO_read_ptr);
    return f->_IO_read_ptr;
#else
    (void)f;
    *held = 0;
    return nullptr;
#endif
}
inline void plat_take_held(FILE *f, size_t n) {
#ifdef __GLIBC__
    f->_IO_read_ptr += n;
#else
    (void)f, (void)n;
#endif
}

// The process environment: the vector in use (which env_set may replace by
// a private copy) and the one the program was given. Child programs get
// plat_environ; plat_getenv matches names exactly, first entry wins.
extern char **plat_environ;
extern char **plat_environ_given;
const char *plat_getenv(const char *name);

// The run time's exit: runs the exit handlers, flushes the streams.
[[noreturn]] void plat_exit(int status);
// Register a handler run by plat_exit (newest first).
void plat_atexit(void (*fn)());
// Runs the registered handlers, newest first, each once; true when any ran.
bool plat_run_exit_handlers();
// The run time's abort: "Abnormal program termination", status 3.
[[noreturn]] void plat_abort();

// The run time's signal: accepts only 2, 4, 8, 11, 15 and 22 (returns -1
// and changes nothing for any other number). The host's handler only
// records the signal; the recorded handler runs later, at a safe point,
// when the core calls plat_signal_poll.
using plat_sig_handler = void (*)(int);
extern const plat_sig_handler PLAT_SIG_DEFAULT;
extern const plat_sig_handler PLAT_SIG_IGNORE;
int plat_signal(int num, plat_sig_handler handler);
// Non-zero when a signal has been recorded and not yet handled. Read
// before every statement, so it is a load, not a call.
extern volatile sig_atomic_t plat_signal_recorded;
inline int plat_signal_pending() { return plat_signal_recorded; }
// Runs the handlers of the recorded signals (each once per arrival batch).
void plat_signal_poll();

// Which program this is: 'D' for voskdos, 'W' for vosk.
char plat_build_kind();

// Machine stack. The lowest address the recursive routines of the core may
// reach, well above the real end of the stack so that a fatal message can
// still be written from there.
char *plat_stack_floor();
// Called when a recursive routine finds the stack used up to the floor.
// voskdos prints "Stack overflow!\r\n" and ends as the DOS run time does;
// vosk has no such check in its run time, so this returns and the caller
// ends the run (or the innermost eval) with a fatal message instead.
void plat_stack_overflow();

// ---- DOS services -------------------------------------------------------

// Find-first / find-next. The pattern's last component may hold the DOS
// wildcards `*` and `?` ("*.*" matches every name); attrib is the DOS
// attribute mask (0x02 hidden, 0x04 system, 0x08 volume label, 0x10
// directory; 0xFF takes everything). Each call fills name and attrib with
// one entry; both return 0, or -1 with plat_errno set when there is none
// (any search state is then released).
struct PLAT_FIND {
    char name[256];
    uint8_t attrib;
    void *state;        // stand-in's search state; none after the last entry
};
int plat_find_first(const char *pattern, int attrib, PLAT_FIND *found);
int plat_find_next(PLAT_FIND *found);

// Drive selection (1 = A) and the current drive.
void plat_set_drive(int drive);
int plat_get_drive();
// The run time's chdir: 0, or -1 with plat_errno set.
int plat_chdir(const char *path);

// One turn of the sleep loop. The Windows build yields (KERNEL's Yield) and
// returns 1; the DOS build returns 0, and the caller then makes the DOS
// idle calls below (the core's DOS services decide which).
int plat_sleep_turn();
// The DOS idle interrupts: INT 28h, the DOS major version, whether the
// INT 2Fh vector is set, and INT 2Fh with AX = 1680h. Both programs have
// them (Windows 3.x runs on DOS); only the DOS build's sleep loop calls them.
void plat_int28();
int plat_dos_major_version();
int plat_int2f_present();
void plat_int2f_release_slice();

// INT 21h function 44h (device control). In: al subfunction, bx handle or
// drive, cx count, dx number and ds_dx buffer. Out: ax, dx, and carry set
// with the DOS error code in ax on failure.
struct PLAT_REGS {
    uint16_t ax, bx, cx, dx;
    char *ds_dx;
    bool carry;
};
void plat_int21_44(PLAT_REGS &r);

// The swapping-spawn kit: initialisation (swap directory or none, media
// mask), spawn with a PATH search, spawn of a given path (arguments end with
// a null pointer) and system. Each waits for the child: its exit code, or
// -1 with plat_errno set when it cannot run. Only mode 0 is accepted.
int plat_spawno_init(const char *swap_dir, unsigned media_mask);
int plat_spawnvp(int mode, const char *file, char *const argv[]);
int plat_spawnl(int mode, const char *path, const char *arg0, ...);
int plat_system(const char *line);

// Temporary names. tempnam: prefix, a number and ".$$$" in dir, else in the
// directory named by TMP, else the current one; mktemp: the template's
// trailing "XXXXXX" becomes two letters, a point and three letters. Both
// reserve the name by creating the file exclusively (mode 0600).
// tempnam's result is heap memory (free it); NULL with plat_errno on failure.
char *plat_tempnam(const char *dir, const char *prefix);
char *plat_mktemp(char *name_template);
// Every name the two reserve is kept until plat_temp_remove deletes the
// file (0, or -1 with plat_errno set), so that however the run ends no
// temporary file stays behind: plat_temp_remove_all deletes what is left,
// each file only while it is still the one that was made. It is safe in a
// signal handler.
int plat_temp_remove(const char *name);
void plat_temp_remove_all();

// The run time's execv: replaces the process image with the program at
// path (output streams flushed first). Returns only on failure, with
// plat_errno set; the Windows build always fails with PLAT_ENOSERVICE.
int plat_execv(const char *path, char *const argv[]);

// ---- Stream output ---------------------------------------------------------

// Writes, flushes and closes of the run time's buffered streams. Each gives
// 0, or -1 with plat_errno set from the host's reason as the run time numbers
// a failed write: no space 28, broken pipe 32, file too large 27, anything
// else 19. A stream keeps its error: once a write to it failed, later writes
// and its close fail too, with the first reason.
int plat_fwrite(const char *buf, size_t count, FILE *f);
int plat_fflush(FILE *f);
// A close fails when the stream lost output earlier, even if the host's
// close succeeds; the stream is closed either way. Read-only streams fail
// only when the host's close does.
int plat_fclose(FILE *f);
// The run time's clearerr for a stream that now refers to another file: its
// error flags and its kept failure are forgotten.
void plat_clearerr(FILE *f);

// ---- Files and descriptors the operators use ------------------------------

// The run time's rand and srand: 0..32767, seed 1 at start;
// next = next * 1103515245 + 12345, result (next / 65536) % 32768.
int plat_rand();
void plat_srand(unsigned seed);

// Each returns 0 (or a count) on success, -1 with plat_errno set on failure.
int plat_file_exists(const char *path);
int plat_rename(const char *from, const char *to);
int plat_mkdir(const char *path);
int plat_rmdir(const char *path);
int plat_isatty(int fd);
int plat_fileno(FILE *f);
long plat_read(int fd, char *buf, unsigned long count);
long plat_write(int fd, const char *buf, unsigned long count);
int plat_setmode_binary(int fd);

// ---- Files and the process ----------------------------------------------

// The run time's stat: the DOS-shaped status record. The device is the
// drive (2 for C:), the inode 0; the mode is 0x8100 for a file (plus 0x80
// when writable, never an execute bit), 0x4140 for a directory and 0x2180
// for a device. 0, or -1 with plat_errno set.
struct PLAT_STAT {
    int16_t dev, ino;
    uint16_t mode;
    int16_t nlink, uid, gid, rdev;
    int32_t size, atime, mtime, ctime;
};
// The bits of PLAT_STAT's mode: the file type under PLAT_MODE_TYPE, and the
// owner's permissions.
enum : uint16_t {
    PLAT_MODE_TYPE = 0xF000,
    PLAT_MODE_CHR = 0x2000,     // character device
    PLAT_MODE_BLK = 0x3000,     // block device: never given by this run time
    PLAT_MODE_DIR = 0x4000,
    PLAT_MODE_REG = 0x8000,     // regular file
    PLAT_MODE_READ = 0x0100,
    PLAT_MODE_WRITE = 0x0080,
    PLAT_MODE_EXEC = 0x0040,
};
int plat_stat(const char *path, PLAT_STAT *st);
// The process number: the program's prefix segment (DOS build), the task's
// prefix selector (Windows build).
int plat_process_id();
// The end of a run after the script's last statement. The DOS build exits
// as plat_exit does; the Windows build flushes the streams and ends without
// running the exit handlers (the console window closes at once).
[[noreturn]] void plat_end_of_script(int status);

// ---- Descriptors, status and file calls of the handle operators ---------

// Each returns 0 (a descriptor, a position), or -1 with plat_errno set.
// plat_open's access is read-only, write-only or read-write (no creation,
// no truncation).
enum : int { PLAT_OPEN_READ = 0, PLAT_OPEN_WRITE = 1, PLAT_OPEN_READ_WRITE = 2 };
int plat_open(const char *path, int access);
int plat_close(int fd);
int plat_dup(int fd);
int plat_dup2(int fd, int target);
FILE *plat_fdopen(int fd, const char *mode);
// The status of an open descriptor, in the shape plat_stat gives.
int plat_fstat(int fd, PLAT_STAT *st);
int plat_chsize(int fd, int32_t size);
int plat_unlink(const char *path);
// Sets or clears the read-only attribute: only the owner-write bit counts.
int plat_chmod(const char *path, int mode);
int plat_utime(const char *path, int32_t atime, int32_t mtime);
// fopen with plat_errno set on failure.
FILE *plat_fopen(const char *path, const char *mode);
// The run time's execvp and execl: return only on failure (the Windows
// build always fails with PLAT_ENOSERVICE).
int plat_execvp(const char *file, char *const argv[]);
int plat_execl(const char *path, const char *arg0, const char *arg1, const char *arg2);
