// The file and handle operators the evaluator hands over: end of file,
// positions, device control, status lookups and the stat cache, the text
// and binary tests, truncate, print, exec, directories and the operators
// applied to lists of names.
#include <cstdlib>
#include <cstring>

#include "compiler/tree/expr.h"
#include "dos/directory.h"
#include "dos/dos.h"
#include "exec/run/eval.h"
#include "exec/io/files.h"
#include "exec/lists/ops.h"
#include "platform/platform.h"
#include "values/array.h"
#include "platform/chars.h"
#include "values/magic.h"
#include "values/mem.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/stab.h"
#include "values/str.h"

// Carries out file operators on the values the evaluator left on the result stack; some push a
// result above arglast[0] and return the new top, others return a plain number. The stat operators
// and file tests share a record of the last lookup: io_stat_cache holds the fields, while the
// last_stat_ variables and io_stat_name tell what was looked at and whether it worked. A test on
// the handle _ answers from that record, so the order of lookups matters.
IO_STAT_CACHE io_stat_cache;
STR *io_stat_name = nullptr;

namespace {

// Starts at -1, so a test on _ before any lookup fails.
int16_t last_stat_result = -1;
unsigned last_stat_kind = O_STAT;
// Set when the last lookup went to a handle, and io_stat_name is then empty; nullptr after a
// lookup by name. io_text_or_binary uses this to find out what _ stands for.
STAB *last_stat_stab = nullptr;
char **exec_argv = nullptr;
char *exec_command = nullptr;

void cache_from(const PLAT_STAT &st) {
    io_stat_cache.dev = st.dev;
    io_stat_cache.ino = st.ino;
    // The mode is narrowed to 16 signed bits. Code that tests its bits goes back through uint16_t,
    // or a set top bit would spread into the higher bits as a sign.
    io_stat_cache.mode = static_cast<int16_t>(st.mode);
    io_stat_cache.nlink = st.nlink;
    io_stat_cache.uid = st.uid;
    io_stat_cache.gid = st.gid;
    io_stat_cache.rdev = st.rdev;
    io_stat_cache.size = st.size;
    io_stat_cache.atime = st.atime;
    io_stat_cache.mtime = st.mtime;
    io_stat_cache.ctime = st.ctime;
}

// A failed lookup leaves the previous file's fields in the cache. Only the return value tells,
// which is why callers store it in last_stat_result.
int16_t stat_name_into_cache(const char *name) {
    PLAT_STAT st;
    int16_t r = int16_of(plat_stat(name, &st));
    if (r == 0) cache_from(st);
    return r;
}

int16_t stat_fd_into_cache(int fd) {
    PLAT_STAT st;
    int16_t r = int16_of(plat_fstat(fd, &st));
    if (r == 0) cache_from(st);
    return r;
}

STAB *word_operand(EXPR *e) {
    if (e->count < 1 || (e->arg[1].kind & A_KIND_MASK) != A_WORD) return nullptr;
    return e->arg[1].p.stab;
}

bool is_underscore(STAB *s) { return s == exec_underscore(); }

// The name is copied, since the operand may change or be released before a later -T _ or -B _
// needs it.
void set_stat_name(STR *name) {
    if (!io_stat_name) io_stat_name = str_alloc(0);
    str_copy(io_stat_name, name);
}
void clear_stat_name() {
    if (!io_stat_name) io_stat_name = str_alloc(0);
    str_set_counted(io_stat_name, "", 0);
}

void newline_warning(STR *name, const char *what) {
    if (opt_warn && strchr(str_text(name), '\n')) err_warn("Unsuccessful %s on filename containing newline", what);
}

// Pushes exactly one value, as scalar context demands: a failure is undef, not an empty list.
// Magic on the result runs after the copy, so it sees the new value.
inline int16_t one_result(STR *result, int16_t *arglast, bool ok) {
    STR *v = ok ? &str_yes_value : &str_undef_value;
    str_copy(result, v);
    if (result->link) mg_set(result->link, result);
    stack->items[arglast[0] + 1] = result;
    return int16_of(arglast[0] + 1);
}

// The result stack only borrows pointers, so the new value also goes on the temporaries list,
// which releases it later.
STR *temp_number(double n) {
    STR *s = str_from_number(n);
    tmps_push(s);
    return s;
}
STR *temp_text(const char *t, uint32_t n) {
    STR *s = str_from_text(t, n);
    tmps_push(s);
    return s;
}

// $# holds one floating conversion, with only %% besides it; any other
// text would make the formatter read arguments that are not there.
bool ofmt_is_safe(const char *f) {
    // %.2f passes with one conversion. %d, %s and %*g fail at the letter check, %g%g fails with a
    // count of two, and text without a conversion fails with none.
    int conversions = 0;
    for (const char *p = f; *p; p++) {
        if (*p != '%') continue;
        p++;
        if (*p == '%') continue;
        while (*p && strchr("-+ #0", *p)) p++;
        while (chr_is_digit(*p)) p++;
        if (*p == '.') {
            p++;
            while (chr_is_digit(*p)) p++;
        }
        // The end of the text is tested first: strchr also finds the terminator, and the loop
        // would then step past it.
        if (!*p || !strchr("eEfgG", *p)) return false;
        conversions++;
    }
    return conversions == 1;
}

void release_exec() {
    free(exec_argv);
    exec_argv = nullptr;
    free(exec_command);
    exec_command = nullptr;
}

}  // namespace

// nullptr asks about the whole <> input. One character is read and put back; when the current file
// has none left, the next @ARGV file is opened and tested in turn, so empty files are passed over.
// Asking can therefore move ARGV on, and under -i the output too.
int io_eof(STAB *s) {
    bool argv_stream = s == nullptr;
    if (!s) s = sym_lookup("ARGV", 0);
    if (!s) return 1;
    IOREC *io = stab_io(s);
    for (;;) {
        if (!io || !io->ifp) return 1;
        int c = getc(io->ifp);
        if (c != EOF) {
            ungetc(c, io->ifp);
            return 0;
        }
        if (!argv_stream) return 1;
        if (!io_next_argv_file(s)) return 1;
    }
}

int32_t io_tell(STAB *s) {
    IOREC *io = s ? stab_io(s) : nullptr;
    if (io && io->ifp) return static_cast<int32_t>(ftell(io->ifp));
    if (opt_warn) err_warn("tell() on unopened file");
    plat_errno = PLAT_EBADF;
    return -1;
}

int io_seek(STAB *s, int32_t offset, int16_t whence) {
    IOREC *io = s ? stab_io(s) : nullptr;
    if (io && io->ifp) return fseek(io->ifp, offset, whence) >= 0;
    if (opt_warn) err_warn("seek() on unopened file");
    plat_errno = PLAT_EBADF;
    return 0;
}

// A value with text is passed as a buffer the device may fill, a purely numeric one as a number.
// Text shorter than 256 bytes is padded with zeros and a marker byte follows: "abc" gets 253
// zeros, length 256 and the marker at index 256, hence the 257 bytes reserved.
int16_t io_control(unsigned opcode, STAB *s, int16_t function, STR *arg) {
    IOREC *io = s ? stab_io(s) : nullptr;
    if (!arg || !io || !io->ifp) {
        plat_errno = PLAT_EBADF;
        return -1;
    }
    bool is_text = !arg->num_ok || (arg->flags & SF_TEXT_OK);
    char *text = nullptr;
    int32_t number = 0;
    uint32_t length = 0;
    if (is_text) {
        str_text(arg);
        length = arg->length;
        if (length < 256) str_reserve(arg, 257);
        if (arg->length < 256) {
            memset(arg->buf + arg->length, 0, 256 - arg->length);
            arg->length = 256;
        }
        arg->buf[arg->length] = 17;
        text = arg->buf;
    } else {
        number = int32_of_double(str_number(arg));
    }
    if (opcode == O_FCNTL) err_fatal("fcntl is not implemented");
    int16_t r = os_ioctl(plat_fileno(io->ifp), function, text, number);
    if (is_text) {
        // A changed marker means that the call wrote past the value's length, so the run stops.
        // Otherwise the terminator replaces the marker, and num_ok is cleared because the text may
        // have changed.
        if (arg->buf[arg->length] != 17) err_fatal("Return value overflowed string");
        arg->buf[arg->length] = '\0';
        arg->num_ok = 0;
    }
    (void)length;
    return r;
}

int16_t io_stat_list(STR *result, EXPR *e, int context, int16_t *arglast) {
    STAB *h = word_operand(e);
    if (h) {
        if (is_underscore(h)) {
            // the cache and its result stand as they are
        } else {
            // Even a closed handle becomes the last lookup, with result -1, so a later _ fails
            // instead of answering for an older file.
            last_stat_stab = h;
            last_stat_kind = O_STAT;
            clear_stat_name();
            IOREC *io = stab_io(h);
            last_stat_result = io && io->ifp ? stat_fd_into_cache(plat_fileno(io->ifp)) : int16_t(-1);
        }
    } else {
        // With no operand at all there is no argument on the stack: like
        // the file tests, it looks at $_.
        STR *name = e->count >= 1 ? stack->items[arglast[1]] : stab_scalar(exec_underscore());
        set_stat_name(name);
        last_stat_stab = nullptr;
        // Both opcodes make the same lookup; the kind is kept for io_lstat_for_test, which accepts
        // _ only after an lstat.
        last_stat_kind = e->opcode == O_LSTAT ? O_LSTAT : O_STAT;
        last_stat_result = stat_name_into_cache(str_text(name));
        if (last_stat_result < 0) newline_warning(name, "stat");
    }
    bool ok = last_stat_result >= 0;
    if (context != G_ARRAY) return one_result(result, arglast, ok);
    int16_t sp = arglast[0];
    if (!ok) return sp;
    // Eleven fields and two empty texts make 13 values. Room is made first because the writes
    // below do not check for it.
    exec_stack_room(int16_of(sp + 13));
    const IO_STAT_CACHE &c = io_stat_cache;
    const double values[11] = {double(c.dev), double(c.ino), double(c.mode), double(c.nlink), double(c.uid),
                               double(c.gid), double(c.rdev), double(c.size), double(c.atime), double(c.mtime),
                               double(c.ctime)};
    for (double v : values) stack->items[++sp] = temp_number(v);
    stack->items[++sp] = temp_text("", 0);
    stack->items[++sp] = temp_text("", 0);
    return sp;
}

// For _ the earlier result comes back with no new lookup. An open handle is looked up by its
// descriptor, a closed one records -1, and name matters only when the operand is no handle.
int16_t io_stat_for_test(EXPR *e, STR *name) {
    STAB *h = word_operand(e);
    if (!h && e->count >= 1 && (e->arg[1].kind & A_DEFERRED)) h = e->arg[1].p.stab;
    if (h) {
        if (is_underscore(h)) return last_stat_result;
        IOREC *io = stab_io(h);
        if (io && io->ifp) {
            last_stat_stab = h;
            clear_stat_name();
            last_stat_kind = O_STAT;
            last_stat_result = stat_fd_into_cache(plat_fileno(io->ifp));
            return last_stat_result;
        }
        if (opt_warn) err_warn("Stat on unopened file <%s>", stab_name(h));
        last_stat_stab = nullptr;
        clear_stat_name();
        last_stat_result = -1;
        return -1;
    }
    last_stat_stab = nullptr;
    set_stat_name(name);
    last_stat_kind = O_STAT;
    last_stat_result = stat_name_into_cache(str_text(name));
    if (last_stat_result < 0) newline_warning(name, "stat");
    return last_stat_result;
}

// A handle other than _ is fatal, and _ needs a last lookup of kind O_LSTAT. A -l on a name
// records that kind itself, so -l _ may follow it.
int16_t io_lstat_for_test(EXPR *e, STR *name) {
    STAB *h = word_operand(e);
    if (!h && e->count >= 1 && (e->arg[1].kind & A_DEFERRED)) h = e->arg[1].p.stab;
    if (h) {
        if (!is_underscore(h)) err_fatal("You can't use -l on a filehandle");
        if (last_stat_kind != O_LSTAT) err_fatal("The stat preceding -l _ wasn't an lstat");
        return last_stat_result;
    }
    last_stat_kind = O_LSTAT;
    last_stat_stab = nullptr;
    set_stat_name(name);
    last_stat_result = stat_name_into_cache(str_text(name));
    if (last_stat_result < 0) newline_warning(name, "lstat");
    return last_stat_result;
}

STR *io_text_or_binary(EXPR *e, STR *name) {
    STAB *h = word_operand(e);
    if (!h && e->count >= 1 && (e->arg[1].kind & A_DEFERRED)) h = e->arg[1].p.stab;
    if (h) {
        STAB *target = h;
        if (is_underscore(h)) {
            target = last_stat_stab;
            if (!target) name = io_stat_name ? io_stat_name : &str_undef_value;
        } else {
            last_stat_stab = h;
            clear_stat_name();
        }
        if (target) {
            IOREC *io = stab_io(target);
            if (io && io->ifp) err_fatal("-T and -B not implemented on filehandles");
            if (opt_warn) err_warn("Test on unopened file <%s>", stab_name(h));
            plat_errno = PLAT_EBADF;
            return &str_undef_value;
        }
    }
    // The name is kept in its own copy: io_stat_name may be the operand.
    STR *copy = str_from_text(str_text(name), str_length(name));
    last_stat_stab = nullptr;
    set_stat_name(copy);
    const char *path = copy->buf ? copy->buf : "";
    int fd = plat_open(path, PLAT_OPEN_READ);
    if (fd < 0) {
        newline_warning(copy, "open");
        str_release(copy);
        return &str_undef_value;
    }
    // path points into copy, so copy has to last until the open is done.
    str_release(copy);
    PLAT_STAT st;
    // The directory check below takes the mode from the cache, so the cache has to describe this
    // file.
    if (plat_fstat(fd, &st) == 0) cache_from(st);
    unsigned char buf[512];
    long got = plat_read(fd, reinterpret_cast<char *>(buf), sizeof buf);
    plat_close(fd);
    bool text_test = e->opcode == O_FTTEXT;
    // With nothing read there is nothing to judge: an empty file counts as both text and binary.
    // Only -T on a directory says no.
    if (got <= 0) {
        if (text_test && (static_cast<uint16_t>(io_stat_cache.mode) & PLAT_MODE_TYPE) == PLAT_MODE_DIR)
            return &str_no_value;
        return &str_yes_value;
    }
    // Up to 512 bytes are judged. A zero byte settles it as binary at once; bytes with the high
    // bit set, and control characters other than newline, return, backspace, tab, form feed and
    // escape (27), count as odd.
    long odd = 0;
    bool binary = false;
    for (long i = 0; i < got; i++) {
        unsigned char c = buf[i];
        if (c == 0) {
            binary = true;
            break;
        }
        if (c & 0x80) odd++;
        else if (c < 32 && c != '\n' && c != '\r' && c != '\b' && c != '\t' && c != '\f' && c != 27) odd++;
    }
    // More than a tenth odd makes it binary: of 512 bytes, 51 odd ones give 510 and stay text, 52
    // give 520 and do not.
    if (!binary) binary = odd * 10 > got;
    // For -T the right side is false, so yes needs binary to be false; for -B it is the other way
    // round.
    return binary == !text_test ? &str_yes_value : &str_no_value;
}

int16_t io_truncate(STR *result, EXPR *e, int, int16_t *arglast) {
    int32_t length = int32_of_double(str_number(stack->items[arglast[2]]));
    bool ok;
    if (STAB *h = word_operand(e)) {
        IOREC *io = stab_io(h);
        if (io && io->ifp) {
            // Output still in the buffer would otherwise reach the file after the cut.
            if (io->ofp) fflush(io->ofp);
            ok = plat_chsize(plat_fileno(io->ifp), length) == 0;
        } else {
            ok = false;
        }
    } else {
        // Opened for writing: a read-only descriptor cannot be resized.
        int fd = plat_open(str_text(stack->items[arglast[1]]), PLAT_OPEN_WRITE);
        ok = fd >= 0 && plat_chsize(fd, length) == 0;
        if (fd >= 0) plat_close(fd);
    }
    return one_result(result, arglast, ok);
}

int io_print_value(STR *value, FILE *stream) {
    if (!stream) {
        if (opt_warn) err_warn("print to unopened file");
        plat_errno = PLAT_EBADF;
        return 0;
    }
    if (!value) return 1;
    // $# applies to numbers and to text that reads as a number, but not to zero. With %.2f,
    // 3.14159 prints as 3.14: the first snprintf measures 4 characters, the second fills 5 bytes.
    if (mg_ofmt && *mg_ofmt && ofmt_is_safe(mg_ofmt) &&
        ((value->num_ok && str_number(value) != 0) || (str_is_numeric(value) && str_number(value) != 0))) {
        double x = str_number(value);
        int n = snprintf(nullptr, 0, mg_ofmt, x);
        size_t size = n > 0 ? static_cast<size_t>(n) + 1 : 1;
        char *text = static_cast<char *>(mem_alloc(size));
        snprintf(text, size, mg_ofmt, x);
        int r = plat_fwrite(text, strlen(text), stream);
        free(text);
        return r == 0;
    }
    if (stab_is_glob(value)) {
        STR *name = str_alloc(0);
        sym_value_qualified_name(name, value);
        int r = plat_fwrite("*", 1, stream);
        if (r == 0) r = plat_fwrite(str_text(name), str_length(name), stream);
        str_release(name);
        return r == 0;
    }
    uint32_t len = str_length(value);
    if (len == 0) return 1;
    return plat_fwrite(str_text(value), len, stream) == 0;
}

// Puts mg_ofs between the values and mg_ors after the last: a and b with a comma and a newline
// print as "a,b" and a line end. The first failed write stops the list. printf adds neither
// separator.
int io_print_list(EXPR *e, FILE *stream, int16_t *arglast) {
    if (!stream) {
        if (opt_warn) err_warn("print to unopened file");
        plat_errno = PLAT_EBADF;
        return 0;
    }
    if (e->opcode == O_PRINTF) {
        do_sprintf(e->result, arglast[2] - arglast[1], stack->items + arglast[1] + 1);
        return io_print_value(e->result, stream);
    }
    for (int16_t k = static_cast<int16_t>(arglast[1] + 1); k <= arglast[2]; k++) {
        if (k > arglast[1] + 1 && mg_ofs_length && plat_fwrite(mg_ofs, mg_ofs_length, stream) != 0) return 0;
        if (!io_print_value(stack->items[k], stream)) return 0;
    }
    if (mg_ors_length && plat_fwrite(mg_ors, mg_ors_length, stream) != 0) return 0;
    return 1;
}

void io_exec_free() { release_exec(); }

int io_exec_list(STR *program, int16_t *arglast) {
    int16_t count = int16_of(arglast[2] - arglast[1]);
    if (count <= 0) {
        release_exec();
        return 0;
    }
    release_exec();
    // The vector borrows the text of the values on the stack; the extra slot is for the closing
    // nullptr.
    exec_argv = static_cast<char **>(mem_alloc(sizeof(char *) * (size_t(count) + 1)));
    for (int16_t i = 0; i < count; i++) {
        STR *v = stack->items[arglast[1] + 1 + i];
        exec_argv[i] = v ? str_text(v) : const_cast<char *>("");
    }
    exec_argv[count] = nullptr;
    const char *file = program && str_length(program) ? str_text(program) : exec_argv[0];
    plat_execvp(file, exec_argv);
    release_exec();
    return 0;
}

// Runs a plain command directly and leaves one with shell characters, or with a leading assignment
// such as A=1, to /bin/sh. "ls -l" is split into two words here, while "ls *.c" goes to the shell
// whole.
int io_exec_string(const char *command) {
    const char *p = command;
    bool shell = false;
    while (chr_is_alpha(*p)) p++;
    if (p > command && *p == '=') shell = true;
    size_t len = strlen(command);
    if (!shell) {
        for (p = command; *p; p++) {
            if (*p == ' ' || chr_is_alpha(*p)) continue;
            // Comes before the character test, whose list holds the newline too: one at the very
            // end is dropped, one inside the command needs the shell.
            if (*p == '\n' && !p[1]) {
                len = size_t(p - command);
                break;
            }
            if (strchr("$&*(){}[]'\";\\|?<>~`\n", *p)) {
                shell = true;
                break;
            }
        }
    }
    if (!shell) {
        release_exec();
        exec_command = static_cast<char *>(mem_alloc(len + 1));
        memcpy(exec_command, command, len);
        exec_command[len] = '\0';
        // Words need a blank between them, so len bytes hold at most (len + 1) / 2 of them. "a b
        // c" has len 5 and three words, and 5 / 2 + 2 = 4 slots leave one for the nullptr.
        exec_argv = static_cast<char **>(mem_alloc(sizeof(char *) * (len / 2 + 2)));
        size_t n = 0;
        for (char *w = exec_command; *w;) {
            while (*w && chr_is_space(*w)) *w++ = '\0';
            if (!*w) break;
            exec_argv[n++] = w;
            while (*w && !chr_is_space(*w)) w++;
        }
        exec_argv[n] = nullptr;
        if (n == 0) {
            release_exec();
            return 0;
        }
        plat_execvp(exec_argv[0], exec_argv);
        // Taken before release_exec, so that its calls cannot disturb the error number. ENOEXEC
        // means the file was found but is in no format the system can run, so the shell tries the
        // whole command.
        bool not_executable = plat_errno == PLAT_ENOEXEC;
        release_exec();
        if (!not_executable) return 0;
    }
    plat_execl("/bin/sh", "sh", "-c", command);
    return 0;
}

int16_t io_directory_op(unsigned opcode, STAB *s, int context, int16_t *arglast) {
    int16_t sp = arglast[0];
    exec_stack_room(int16_of(sp + 1));
    IOREC *io = s ? stab_io(s) : nullptr;
    if (s && !io) io = stab_slots(s)->handle = io_create();
    if (!io || (!io->dirp && opcode != O_OPENDIR)) {
        if (!plat_errno) plat_errno = PLAT_EBADF;
        stack->items[sp + 1] = &str_undef_value;
        return int16_of(sp + 1);
    }
    switch (opcode) {
    case O_OPENDIR: {
        // The old directory is closed first, since its pointer is about to be overwritten.
        if (io->dirp) dir_close(io->dirp);
        io->dirp = dir_open(str_text(stack->items[arglast[2]]));
        stack->items[sp + 1] = io->dirp ? &str_yes_value : &str_undef_value;
        return int16_of(sp + 1);
    }
    case O_READDIR:
        if (context == G_ARRAY) {
            while (DIR_ENTRY *d = dir_read(io->dirp)) {
                // The number of entries is not known beforehand, so room is made for each one.
                exec_stack_room(int16_of(sp + 1));
                stack->items[++sp] = temp_text(d->name, uint32_t(d->name_length));
            }
            return sp;
        } else {
            DIR_ENTRY *d = dir_read(io->dirp);
            stack->items[sp + 1] = d ? temp_text(d->name, uint32_t(d->name_length)) : &str_undef_value;
            return int16_of(sp + 1);
        }
    case O_TELLDIR:
        stack->items[sp + 1] = temp_number(dir_tell(io->dirp));
        return int16_of(sp + 1);
    case O_SEEKDIR:
        dir_seek(io->dirp, int32_of_double(str_number(stack->items[arglast[2]])));
        break;
    case O_REWINDDIR:
        dir_rewind(io->dirp);
        break;
    case O_CLOSEDIR:
        dir_close(io->dirp);
        // Cleared so that a later operation stops at the check above instead of using a closed
        // directory.
        io->dirp = nullptr;
        break;
    default:
        err_fatal("Unimplemented directory operation");
    }
    STR *u = str_alloc(0);
    tmps_push(u);
    stack->items[sp + 1] = u;
    return int16_of(sp + 1);
}

// Starts from the number of files and takes one off for each failure. Leading values are not
// files: chmod with a mode and three names starts at 3, and one failure leaves 2; utime sets two
// times aside.
int16_t io_apply_to_files(unsigned opcode, int16_t *arglast) {
    int16_t first = int16_of(arglast[1] + 1), last = arglast[2];
    int16_t items = int16_of(last - first + 1);
    STR **st = stack->items;
    int16_t count = 0;
    switch (opcode) {
    case O_UNLINK:
        count = items;
        for (int16_t i = first; i <= last; i++) {
            const char *name = str_text(st[i]);
            if (mg_euid != 0 || drv_opt_unlink_dirs) {
                if (plat_unlink(name) < 0) count--;
            } else {
                // For effective user 0 without -U, the name is looked up first so that a directory
                // is not unlinked; a directory or a failed lookup counts as a failure.
                PLAT_STAT sb;
                if (plat_stat(name, &sb) < 0 || (sb.mode & PLAT_MODE_TYPE) == PLAT_MODE_DIR || plat_unlink(name) < 0)
                    count--;
            }
        }
        break;
    case O_CHMOD:
        if (items < 2) return 0;
        count = int16_of(items - 1);
        for (int16_t i = int16_of(first + 1); i <= last; i++)
            if (plat_chmod(str_text(st[i]), uint16_of(int32_of_double(str_number(st[first])))) < 0) count--;
        break;
    case O_UTIME: {
        if (items < 3) return 0;
        int32_t at = int32_of_double(str_number(st[first]));
        int32_t mt = int32_of_double(str_number(st[first + 1]));
        count = int16_of(items - 2);
        for (int16_t i = int16_of(first + 2); i <= last; i++)
            if (plat_utime(str_text(st[i]), at, mt) < 0) count--;
        break;
    }
    default:
        return 0;
    }
    return count;
}

// A value without text counts as numeric. Otherwise blanks, sign, digits, fraction, exponent and
// closing blanks are read in that order, and a character left over means 0: " 1.5e3 " gives 1,
// "12abc" and blank text give 0.
int str_is_numeric(STR *s) {
    if (!(s->flags & SF_TEXT_OK)) return 1;
    const char *t = str_text(s);
    const char *start = t;
    while (chr_is_space(*t)) t++;
    if (!*t) return 0;
    bool consumed = false;
    if (*t == '+' || *t == '-') {
        t++;
        consumed = true;
    }
    while (chr_is_digit(*t)) {
        t++;
        consumed = true;
    }
    if (!*t) return 1;
    if (*t == '.') {
        t++;
        consumed = true;
        while (chr_is_digit(*t)) t++;
    }
    if (!consumed && !chr_is_space(*start)) return 0;
    if (!*t) return 1;
    if (*t == 'e' || *t == 'E') {
        t++;
        if (*t == '+' || *t == '-') t++;
        while (chr_is_digit(*t)) t++;
    }
    while (chr_is_space(*t)) t++;
    return !*t;
}

// Tests the cached mode without asking whether the last lookup worked, so callers check its result
// first; after a failure the bits may belong to an older file.
int io_mode_allows(int bit, int) { return (static_cast<uint16_t>(io_stat_cache.mode) & bit) != 0; }
