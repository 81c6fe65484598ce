// The operators on handles, files and processes that the evaluator performs
// itself: choosing the output handle, opening, closing, reading and writing
// through handles, the file tests, calls on named files and directories,
// warn and die, chdir, exit, sleep, the time operators and running
// programs. Each finds its handle, checks it, calls the platform or an I/O
// routine, and turns the answer into the node's value.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "compiler/tree/expr.h"
#include "dos/dos.h"
#include "exec/run/eval.h"
#include "exec/lists/ops.h"
#include "platform/platform.h"
#include "values/array.h"
#include "platform/chars.h"
#include "values/hash.h"
#include "values/magic.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/stab.h"
#include "values/str.h"

// Performs one operator per call: exec_handle_op switches on the opcode, reads the operands from
// the value stack above arglast[0], and in most cases leaves a single answer in the slot just
// above that base and returns its index. File tests go to file_test, which mostly works from
// io_stat_cache after io_stat_for_test has run. Ordinary failures come back as the undefined
// value, an empty string or 0, with a warning in some cases when opt_warn is set. The default
// output handle lasts between calls: select changes it, and write, print and close fall back on
// it.
STAB *io_default_output = nullptr;
STAB *io_stdin_stab = nullptr;
STAB *io_argv_stab = nullptr;

namespace {

inline int16_t int16_value(STR *v) { return int16_of_double(str_number(v)); }
inline int32_t int32_value(STR *v) { return int32_of_double(str_number(v)); }

// STDOUT is only the starting choice: once select has stored another symbol here, that one is
// returned.
STAB *default_output() {
    if (!io_default_output) io_default_output = sym_lookup("STDOUT", 1);
    return io_default_output;
}
STAB *stdin_stab() {
    if (!io_stdin_stab) io_stdin_stab = sym_lookup("STDIN", 1);
    return io_stdin_stab;
}
STAB *argv_stab() {
    if (!io_argv_stab) io_argv_stab = sym_lookup("ARGV", 1);
    return io_argv_stab;
}

// The handle operand: the symbol of an A_WORD slot, else the symbol named by
// operand 1's text; dflt when there is no operand or the slot holds none.
STAB *handle_operand(EXPR *e, STR **st, STAB *dflt) {
    if (e->count < 1) return dflt;
    unsigned k = e->arg[1].kind & A_KIND_MASK;
    // A bareword handle is already resolved in the node, so the stack is not read. Otherwise the
    // operand's text is the name, as when a variable holds "LOG".
    if (k == A_WORD) return e->arg[1].p.stab ? e->arg[1].p.stab : dflt;
    if (k == A_NULL) return dflt;
    return sym_lookup(str_text(st[1]), 1);
}

// The answer overwrites the slot of the first operand, so operands must be read before this is
// called.
inline int16_t stack_value(int16_t *arglast, STR *v) {
    stack->items[arglast[0] + 1] = v;
    return int16_of(arglast[0] + 1);
}
// Sets the number before calling mg_set, so that any magic linked to result acts on the new value.
inline int16_t number_exit(STR *result, int16_t *arglast, double x) {
    str_set_number(result, x);
    if (result->link) mg_set(result->link, result);
    return stack_value(arglast, result);
}
inline int16_t text_exit(STR *result, int16_t *arglast, const char *t) {
    str_set_text(result, t);
    if (result->link) mg_set(result->link, result);
    return stack_value(arglast, result);
}

// The text of warn and die: one value as it is, several joined with nothing
// between them.
const char *message_text(STR *&result, int16_t *arglast, const char *fallback) {
    const char *t;
    // A single value is used directly by pointing result at it, which the caller sees through the
    // reference; several are joined into the original result. Empty text gives the fallback.
    if (arglast[2] - arglast[1] == 1) {
        result = stack->items[arglast[2]];
        t = str_text(result);
        if (!str_length(result)) t = fallback;
    } else {
        do_join(result, arglast);
        t = str_length(result) ? str_text(result) : fallback;
    }
    return t;
}

// Access, link, text and terminal tests are answered in the first switch, each with its own
// lookup; the rest share one stat call and read the cache. A failed lookup gives the undefined
// value, which a script can tell from a plain no.
int16_t file_test(EXPR *e, unsigned optype, STR *result, STR **st, int16_t *arglast) {
    STR *name = e->count >= 1 ? st[1] : &str_undef_value;
    switch (optype) {
    case O_FTRREAD: case O_FTRWRITE: case O_FTREXEC:
    case O_FTEREAD: case O_FTEWRITE: case O_FTEEXEC: {
        if (io_stat_for_test(e, name) < 0) return stack_value(arglast, &str_undef_value);
        int bit = (optype == O_FTRREAD || optype == O_FTEREAD) ? PLAT_MODE_READ
                  : (optype == O_FTRWRITE || optype == O_FTEWRITE) ? PLAT_MODE_WRITE : PLAT_MODE_EXEC;
        // Relies on the opcode order: the O_FTE access tests are numbered from O_FTEREAD up, the
        // O_FTR ones below it.
        int effective = optype >= O_FTEREAD;
        return stack_value(arglast, io_mode_allows(bit, effective) ? &str_yes_value : &str_no_value);
    }
    case O_FTLINK:
        if (io_lstat_for_test(e, name) < 0) return stack_value(arglast, &str_undef_value);
        return stack_value(arglast, &str_no_value);
    case O_FTTEXT:
    case O_FTBINARY:
        return stack_value(arglast, io_text_or_binary(e, name));
    case O_FTTTY: {
        STAB *h;
        const char *nm = "";
        // With no operand the test is on STDIN, and a deferred slot carries its symbol. In both
        // cases nm stays empty, so the digit test below fails. Otherwise a name such as "2" that
        // is no open handle is taken as a descriptor number.
        if (e->count < 1 || (e->arg[1].kind & A_DEFERRED)) {
            h = e->count >= 1 ? e->arg[1].p.stab : stdin_stab();
        } else {
            nm = str_text(st[1]);
            h = sym_lookup(nm, 0);
        }
        int fd;
        IOREC *io = h ? stab_io(h) : nullptr;
        if (io && io->ifp) fd = plat_fileno(io->ifp);
        else if (chr_is_digit(*nm)) fd = atoi(nm);
        else return stack_value(arglast, &str_undef_value);
        return stack_value(arglast, plat_isatty(fd) ? &str_yes_value : &str_no_value);
    }
    default:
        break;
    }
    if (io_stat_for_test(e, name) < 0) return stack_value(arglast, &str_undef_value);
    IO_STAT_CACHE &c = io_stat_cache;
    unsigned type = static_cast<uint16_t>(c.mode) & PLAT_MODE_TYPE;
    switch (optype) {
    case O_FTEOWNED:
        return stack_value(arglast, c.uid == mg_euid ? &str_yes_value : &str_no_value);
    case O_FTROWNED:
        return stack_value(arglast, c.uid == mg_uid ? &str_yes_value : &str_no_value);
    case O_FTIS:
        return stack_value(arglast, &str_yes_value);
    case O_FTZERO:
        return stack_value(arglast, c.size == 0 ? &str_yes_value : &str_no_value);
    case O_FTSIZE:
        return number_exit(result, arglast, c.size);
    case O_FTMTIME:
        // Age in days before mg_basetime, with fractions: a file changed 43200 seconds earlier
        // gives 0.5, one changed later a negative number.
        return number_exit(result, arglast, (mg_basetime - static_cast<double>(c.mtime)) / 86400.0);
    case O_FTATIME:
        return number_exit(result, arglast, (mg_basetime - static_cast<double>(c.atime)) / 86400.0);
    case O_FTCTIME:
        return number_exit(result, arglast, (mg_basetime - static_cast<double>(c.ctime)) / 86400.0);
    case O_FTCHR: return stack_value(arglast, type == PLAT_MODE_CHR ? &str_yes_value : &str_no_value);
    case O_FTBLK: return stack_value(arglast, type == PLAT_MODE_BLK ? &str_yes_value : &str_no_value);
    case O_FTFILE: return stack_value(arglast, type == PLAT_MODE_REG ? &str_yes_value : &str_no_value);
    case O_FTDIR: return stack_value(arglast, type == PLAT_MODE_DIR ? &str_yes_value : &str_no_value);
    // Reached only after the stat succeeded, so a file that cannot be found still gives the
    // undefined value here.
    default:
        // -S, -p, -u, -g: never on this platform.
        return stack_value(arglast, &str_no_value);
    }
}

}  // namespace

// st[i] is operand i as long as the operands before it take one stack slot each. A list operand
// takes more or fewer, so its size comes from differences between arglast entries.
int16_t exec_handle_op(EXPR *e, unsigned optype, STR *result, int gimme, int16_t *arglast) {
    STR **st = stack->items + arglast[0];
    int16_t n = e->count;
    switch (optype) {
    case O_SELECT: {
        STAB *old = default_output();
        // The old name is taken before the switch, because it is the answer even when a new handle
        // is chosen.
        sym_value_qualified_name(result, old);
        if (n >= 1) {
            STAB *h = handle_operand(e, st, nullptr);
            if (h) {
                // A selected handle needs an IOREC, so one that was never opened gets it here.
                if (!stab_io(h)) stab_slots(h)->handle = io_create();
                io_default_output = h;
                mg_selected_handle = h;
            }
        }
        if (result->link) mg_set(result->link, result);
        return stack_value(arglast, result);
    }
    case O_WRITE: {
        STAB *h = handle_operand(e, st, default_output());
        if (!h) h = default_output();
        IOREC *io = stab_io(h);
        if (!io) return text_exit(result, arglast, "");
        // Set before the fill, so values lines are evaluated with this handle as the selected one;
        // io_default_output is not changed.
        mg_selected_handle = h;
        STAB *fsym = io->fmt_stab ? io->fmt_stab : h;
        FMTFIELD *format = stab_slots(fsym)->format;
        if (!format || !io->ofp) {
            if (opt_warn) {
                if (!format) err_warn("No format for filehandle");
                else if (io->ifp) err_warn("Filehandle only opened for input");
                else err_warn("Write on closed filehandle");
            }
            return text_exit(result, arglast, "");
        }
        // A record that did not reach the stream is no success.
        bool written = form_write(h, format, arglast[0]);
        // Buffered text may fail only when it is flushed, so the flush can still turn success into
        // failure.
        if ((io->flags & IOF_FLUSH) && plat_fflush(io->ofp) != 0) written = false;
        return text_exit(result, arglast, written ? "1" : "");
    }
    case O_OPEN: {
        STAB *h = handle_operand(e, st, nullptr);
        if (h && io_open(h, str_text(st[2]), str_length(st[2]))) {
            stab_io(h)->lines = 0;
            return number_exit(result, arglast, io_open_result);
        }
        return stack_value(arglast, &str_undef_value);
    }
    case O_CLOSE: {
        STAB *h = n == 0 ? default_output() : handle_operand(e, st, nullptr);
        return text_exit(result, arglast, io_close(h, 1) ? "1" : "");
    }
    case O_EOF: {
        STAB *h = n <= 0 ? mg_last_read_handle : handle_operand(e, st, nullptr);
        return text_exit(result, arglast, io_eof(h) ? "1" : "");
    }
    case O_GETC: {
        STAB *h = n <= 0 ? stdin_stab() : handle_operand(e, st, argv_stab());
        if (!h || io_eof(h)) return stack_value(arglast, &str_undef_value);
        IOREC *io = stab_io(h);
        int c = io && io->ifp ? plat_getc(io->ifp) : EOF;
        if (c == EOF) return stack_value(arglast, &str_undef_value);
        // Stored by count, so a NUL byte is kept as a character.
        char b = static_cast<char>(c);
        str_set_counted(result, &b, 1);
        return stack_value(arglast, result);
    }
    case O_TELL: {
        STAB *h = n <= 0 ? mg_last_read_handle : handle_operand(e, st, nullptr);
        return number_exit(result, arglast, io_tell(h));
    }
    case O_SEEK: {
        STAB *h = handle_operand(e, st, nullptr);
        return text_exit(result, arglast, io_seek(h, int32_value(st[2]), int16_value(st[3])) ? "1" : "");
    }
    case O_READ:
    case O_SYSREAD:
    case O_RECV: {
        STAB *h = handle_operand(e, st, nullptr);
        int16_t len = int16_value(st[3]);
        plat_errno = 0;
        // The number of values passed, read from the last arglast entry the array can hold. A
        // handle, buffer, length and offset make 4, and only then is st[4] read as the offset;
        // otherwise it is 0.
        int count = arglast[n < ARGLAST_SIZE ? n : ARGLAST_SIZE - 1] - arglast[0];
        if (count > 4) err_warn("Too many args on read");
        int16_t off = count == 4 ? int16_value(st[4]) : 0;
        IOREC *io = h ? stab_io(h) : nullptr;
        if (!io || !io->ifp) return stack_value(arglast, &str_undef_value);
        if (optype == O_RECV) err_fatal("Unsupported socket function");
        // Only bytes inside the buffer may be touched.
        if (len < 0 || off < 0) return stack_value(arglast, &str_undef_value);
        STR *buf = sym_edit_target(st[2]);
        // The extra byte is for the closing NUL. At most this asks for 32767 + 32767 + 1 = 65535,
        // so the new length still fits in 16 bits.
        if (static_cast<int32_t>(len) + off + 1 > buf->capacity) str_reserve(buf, static_cast<uint32_t>(len + off + 1));
        // An offset past the end leaves a gap that is filled with zeros: length 3 and offset 5
        // clear bytes 3 and 4.
        if (buf->length < off) {
            memset(buf->buf + buf->length, 0, static_cast<size_t>(off - buf->length));
        }
        long got;
        // sysread goes straight to the descriptor and past the stream's buffer, so bytes already
        // buffered by fread are not seen by it.
        if (optype == O_SYSREAD) got = plat_read(plat_fileno(io->ifp), buf->buf + off, static_cast<unsigned long>(len));
        else got = static_cast<long>(fread(buf->buf + off, 1, static_cast<size_t>(len), io->ifp));
        if (got < 0) return stack_value(arglast, &str_undef_value);
        // Old text beyond the bytes read is cut off: "abcdef" with offset 2 and one byte read ends
        // with length 3.
        buf->length = uint16_of(got + off);
        buf->buf[buf->length] = '\0';
        buf->flags = SF_TEXT_OK;
        // The buffer was changed directly, so a number kept from the old text must no longer
        // count.
        buf->num_ok = 0;
        return number_exit(result, arglast, static_cast<double>(got));
    }
    case O_SYSWRITE:
    case O_SEND: {
        STAB *h = handle_operand(e, st, nullptr);
        int16_t len = int16_value(st[3]);
        plat_errno = 0;
        int count = arglast[n < ARGLAST_SIZE ? n : ARGLAST_SIZE - 1] - arglast[0];
        IOREC *io = h ? stab_io(h) : nullptr;
        if (!io || !io->ifp) {
            if (opt_warn) err_warn(optype == O_SYSWRITE ? "Syswrite on closed filehandle" : "Send on closed socket");
            return stack_value(arglast, &str_undef_value);
        }
        if (optype == O_SEND) err_fatal("Unsupported socket function");
        if (count > 4) err_warn("Too many args on syswrite");
        int16_t off = count == 4 ? int16_value(st[4]) : 0;
        STR *data = st[2];
        uint32_t dlen = str_length(data);
        // Only bytes inside the text are written.
        if (off < 0 || len < 0 || static_cast<uint32_t>(off) > dlen) return stack_value(arglast, &str_undef_value);
        uint32_t want = static_cast<uint32_t>(len);
        // Clipped to the text that is there: 10 bytes with offset 7 and length 5 write 3. The
        // offset was checked above, so the subtraction cannot wrap.
        if (want > dlen - static_cast<uint32_t>(off)) want = dlen - static_cast<uint32_t>(off);
        FILE *out = io->ofp ? io->ofp : io->ifp;
        // Text still in the stream's buffer has to go out before the direct write, or the output
        // would change order.
        fflush(out);
        long r = plat_write(plat_fileno(out), str_text(data) + off, want);
        if (r < 0) return stack_value(arglast, &str_undef_value);
        return number_exit(result, arglast, static_cast<double>(r));
    }
    case O_PRINT:
    case O_PRINTF: {
        STAB *h = handle_operand(e, st, default_output());
        if (!h) h = default_output();
        IOREC *io = stab_io(h);
        if (!io) {
            if (opt_warn) err_warn("Filehandle never opened");
            return number_exit(result, arglast, 0);
        }
        FILE *fp = io->ofp;
        if (!fp) {
            if (opt_warn) err_warn(io->ifp ? "Filehandle opened only for input" : "Print on closed filehandle");
            return number_exit(result, arglast, 0);
        }
        int v;
        // Only a print of exactly one value takes the short way, which must add the output record
        // separator itself.
        if (optype == O_PRINTF || arglast[2] - arglast[1] != 1) {
            v = io_print_list(e, fp, arglast);
        } else {
            v = io_print_value(st[2], fp);
            if (mg_ors_length && plat_fwrite(mg_ors, mg_ors_length, fp) != 0) v = 0;
        }
        if ((io->flags & IOF_FLUSH) && plat_fflush(fp) != 0) v = 0;
        return number_exit(result, arglast, v ? 1 : 0);
    }
    case O_FCNTL:
    case O_SYSIOCTL: {
        STAB *h = n <= 0 ? mg_last_read_handle : handle_operand(e, st, nullptr);
        int16_t r = io_control(optype, h, int16_value(st[2]), st[3]);
        if (r == -1) return stack_value(arglast, &str_undef_value);
        // Zero means success here, but a plain 0 would read as false; this text is true and still
        // counts as 0.
        if (r == 0) return text_exit(result, arglast, "0 but true");
        return number_exit(result, arglast, r);
    }
    case O_FILENO:
    case O_BINMODE: {
        STAB *h = n < 1 ? nullptr : handle_operand(e, st, nullptr);
        IOREC *io = h ? stab_io(h) : nullptr;
        if (!io || !io->ifp) return stack_value(arglast, &str_undef_value);
        if (optype == O_FILENO) return number_exit(result, arglast, plat_fileno(io->ifp));
        return text_exit(result, arglast, plat_setmode_binary(plat_fileno(io->ifp)) < 0 ? "" : "1");
    }
    case O_UNLINK:
    case O_CHMOD:
    case O_UTIME:
        return number_exit(result, arglast, io_apply_to_files(optype, arglast));
    case O_RENAME:
        return number_exit(result, arglast, plat_rename(str_text(st[1]), str_text(st[2])) < 0 ? 0 : 1);
    case O_MKDIR:
        // The mode is converted but not used, since plat_mkdir takes only the name.
        int16_value(st[2]);
        return number_exit(result, arglast, plat_mkdir(str_text(st[1])) < 0 ? 0 : 1);
    case O_RMDIR: {
        STR *v = n < 1 ? stab_scalar(exec_underscore()) : st[1];
        return number_exit(result, arglast, plat_rmdir(str_text(v)) < 0 ? 0 : 1);
    }
    case O_OPENDIR: case O_READDIR: case O_TELLDIR: case O_SEEKDIR: case O_REWINDDIR: case O_CLOSEDIR: {
        STAB *h = n < 1 ? nullptr : handle_operand(e, st, nullptr);
        if (!h) return stack_value(arglast, &str_undef_value);
        return io_directory_op(optype, h, gimme, arglast);
    }
    case O_TRUNCATE:
        return io_truncate(result, e, gimme, arglast);
    case O_LSTAT:
    case O_STAT:
        return io_stat_list(result, e, gimme, arglast);
    case O_WARN: {
        const char *t = message_text(result, arglast, "Warning: something's wrong");
        // The message is passed as an argument, so a % in it is printed and not taken as a format.
        err_warn("%s", t);
        return stack_value(arglast, &str_yes_value);
    }
    case O_DIE: {
        const char *t = message_text(result, arglast, "Died");
        // There is no break after this: the case relies on err_fatal not returning, or control
        // would run on into chdir.
        err_fatal("%s", t);
    }
    case O_CHDIR: {
        const char *dir = n >= 1 ? str_text(st[1]) : "";
        // A missing or empty directory means HOME, and LOGDIR if the text of HOME is empty.
        if (!*dir) {
            HASH *env = stab_hash(sym_ensure_hash(sym_lookup("ENV", 1)));
            STR *home = htab_get(env, "HOME", 4, 0);
            dir = str_text(home);
            if (!*dir) dir = str_text(htab_get(env, "LOGDIR", 6, 0));
        }
        return number_exit(result, arglast, os_chdir(dir) < 0 ? 0 : 1);
    }
    case O_EXIT:
        plat_exit(err_end_status(n < 1 ? 0 : int16_value(st[1])));
    case O_TIME:
        return number_exit(result, arglast, static_cast<double>(static_cast<int32_t>(time(nullptr))));
    case O_SLEEP: {
        int32_t t0 = static_cast<int32_t>(time(nullptr));
        uint16_t seconds = 32767;
        if (n >= 1 && str_length(st[1])) seconds = static_cast<uint16_t>(int16_of(atol(str_text(st[1]))));
        os_sleep(seconds);
        // The answer is the time that passed by the clock, not the time asked for: from 100 to 103
        // gives 3.
        return number_exit(result, arglast, static_cast<int32_t>(time(nullptr)) - t0);
    }
    case O_SYSTEM:
    case O_EXEC: {
        // An A_STAB first operand names the program to run, with the list as its arguments.
        // Without it, one value is run as a command string from a temporary copy, and any other
        // number of values as a list.
        bool program = (e->arg[1].kind & A_KIND_MASK) == A_STAB;
        int16_t items = int16_of(arglast[2] - arglast[1]);
        if (optype == O_SYSTEM) {
            int16_t r;
            if (program) r = os_spawn_list(st[1], arglast);
            else if (items != 1) r = os_spawn_list(nullptr, arglast);
            else r = os_spawn_command(str_text(str_temp_copy(st[2])));
            return number_exit(result, arglast, r);
        }
        int r;
        if (program) r = io_exec_list(st[1], arglast);
        else if (items != 1) r = io_exec_list(nullptr, arglast);
        else r = io_exec_string(str_text(str_temp_copy(st[2])));
        return number_exit(result, arglast, r);
    }
    default:
        // A range test, so the file test opcodes must stay together between O_FTRREAD and
        // O_FTBINARY.
        if (optype >= O_FTRREAD && optype <= O_FTBINARY) return file_test(e, optype, result, st, arglast);
        err_fatal("panic: unknown opcode %d", static_cast<int>(optype));
    }
}
