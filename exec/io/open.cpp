// Opening and closing handles: the mode written around the name, standard
// streams, duplicates, emulated pipes, and the rule that a handle holding a
// descriptor at or below $^F keeps that descriptor across a reopen.
#include <cstdlib>
#include <cstring>

#include "dos/dos.h"
#include "exec/run/eval.h"
#include "exec/io/files.h"
#include "platform/platform.h"
#include "platform/chars.h"
#include "values/magic.h"
#include "values/mem.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/stab.h"
#include "values/str.h"

// Set back to 1 as io_open begins, so a value left by an earlier open does not carry over into
// this one.
int16_t io_open_result = 1;
// Filled by io_open for files and duplicates only; pipes and "-" skip the call. The later device
// test reads it for kind '>' alone, a kind that has always just been through plat_fstat.
PLAT_STAT io_open_stat;

namespace {

char *skip_blanks(char *p) {
    while (chr_is_space(*p)) p++;
    return p;
}

// Closes a handle's streams; true when the closes that count succeeded.
bool close_streams(IOREC *io) {
    bool ok;
    // Callers check that ifp is set before they come here.
    if (io->type == '|') {
        ok = pipe_close(io->ifp) == 0;
    } else if (io->ofp && io->ofp != io->ifp) {
        // The result of closing the output stream is the one that counts. For a character device
        // io_open builds ofp on the same descriptor number as ifp, so once ofp is closed the
        // descriptor is gone and the fclose of ifp has no result worth reporting.
        ok = plat_fclose(io->ofp) == 0;
        fclose(io->ifp);
    } else {
        ok = plat_fclose(io->ifp) == 0;
    }
    return ok;
}

// "&" after ">" or "<": a descriptor number or a handle name.
FILE *open_duplicate(char *p, const char *letters) {
    p = skip_blanks(p);
    int fd;
    if (chr_is_digit(*p)) {
        // atoi stops at the first character that is not a digit, so "2" and "2 " both give
        // descriptor 2.
        fd = atoi(p);
    } else {
        STAB *other = sym_lookup(p, 0);
        IOREC *oio = other ? stab_io(other) : nullptr;
        if (!oio) {
            plat_errno = PLAT_EINVAL;
            return nullptr;
        }
        // A handle that exists but is not open gives -1; plat_dup then fails and the open fails
        // with it.
        fd = oio->ifp ? plat_fileno(oio->ifp) : -1;
    }
    // The new stream gets a descriptor of its own, so closing either handle leaves the other
    // usable.
    int copy = plat_dup(fd);
    if (copy < 0) return nullptr;
    FILE *f = plat_fdopen(copy, letters);
    // Without a stream nobody else knows the copied descriptor, so it must be closed here or it
    // leaks.
    if (!f) plat_close(copy);
    return f;
}

}  // namespace

int io_open(STAB *s, char *name, uint32_t length) {
    io_open_result = 1;
    // The caller's name is left untouched: the trimming and the cut at a trailing '|' are written
    // into this copy, which length + 1 bytes hold with the terminator.
    char *copy = static_cast<char *>(mem_alloc(length + 1));
    memcpy(copy, name, length);
    copy[length] = '\0';
    uint32_t len = length;
    while (len > 0 && chr_is_space(copy[len - 1])) copy[--len] = '\0';

    IOREC *io = stab_io(s);
    if (!io) io = stab_slots(s)->handle = io_create();
    FILE *saved_ifp = nullptr, *saved_ofp = nullptr;
    char saved_type = 0;
    if (io->ifp) {
        if (io->type == '-') {
            // a standard stream taken by "-" stays open
        } else if (plat_fileno(io->ifp) <= mg_maxsysfd) {
            // The old streams are only set aside here, not closed. If the new open fails they go
            // back into the handle unchanged; every other open handle has already lost its old
            // file by then.
            saved_ifp = io->ifp;
            saved_ofp = io->ofp;
            saved_type = io->type;
        } else if (!close_streams(io)) {
            fprintf(stderr, "Warning: unable to close filehandle %s properly.\n", stab_name(s));
        }
        io->ifp = io->ofp = nullptr;
    }

    char letters[4] = "";
    bool plus = false, writable = false;
    char *p = copy;
    // A last '|' marks a command, whose leading '+' belongs to its text. Otherwise "+<data" skips
    // to '<' and opens with "r+".
    if (*p == '+' && len > 1 && copy[len - 1] != '|') {
        p++;
        plus = true;
        writable = true;
    }
    // Starts as the mode character and ends as the handle's type: '>' and '<' may stay, '>>'
    // becomes 'a', a standard stream '-', a command '|' and a bare file name '<'.
    char kind = *p;
    FILE *fp = nullptr;
    // Appends to what letters already holds, so it has to run after the strcpy of the base mode:
    // "a" becomes "a+".
    auto add_plus = [&] { if (plus) strcat(letters, "+"); };
    if (*p == '|') {
        p = skip_blanks(p + 1);
        fp = pipe_open(p, "w");
        writable = true;
    } else if (*p == '>') {
        writable = true;
        p++;
        if (*p == '>') {
            p++;
            kind = 'a';
            strcpy(letters, "a");
        } else {
            strcpy(letters, "w");
        }
        add_plus();
        // Tested before blanks are skipped, so ">&2" duplicates descriptor 2 while "> &2" opens a
        // file called "&2".
        if (*p == '&') {
            fp = open_duplicate(p + 1, letters);
        } else {
            p = skip_blanks(p);
            if (strcmp(p, "-") == 0) {
                fp = stdout;
                // Type '-' is what later keeps io_open and io_close from closing the process's own
                // stdout or stdin.
                kind = '-';
            } else {
                fp = plat_fopen(p, letters);
            }
        }
    } else if (*p == '<') {
        strcpy(letters, "r");
        add_plus();
        p = skip_blanks(p + 1);
        if (*p == '&') {
            fp = open_duplicate(p + 1, letters);
        } else if (strcmp(p, "-") == 0) {
            fp = stdin;
            kind = '-';
        } else {
            fp = plat_fopen(p, letters);
        }
    } else if (len > 0 && copy[len - 1] == '|') {
        // For "ls -l |" end starts at the '|', steps back over the blank and leaves "ls -l" as the
        // command.
        char *end = copy + len - 1;
        while (end > p && chr_is_space(end[-1])) end--;
        *end = '\0';
        p = skip_blanks(p);
        fp = pipe_open(p, "r");
        kind = '|';
    } else {
        kind = '<';
        p = skip_blanks(p);
        if (strcmp(p, "-") == 0) {
            fp = stdin;
            kind = '-';
        } else {
            fp = plat_fopen(p, "r");
        }
    }

    bool ok = fp != nullptr;
    if (!ok && opt_warn && kind == '<' && strchr(copy, '\n'))
        err_warn("Unsuccessful %s on filename containing newline", "open");
    // Freed only now, because p points into this buffer and the warning reads it.
    free(copy);

    if (ok && kind != '|' && kind != '-' && plat_fstat(plat_fileno(fp), &io_open_stat) < 0) {
        fclose(fp);
        ok = false;
    }
    if (ok && saved_ifp) {
        // The new file is moved onto the old descriptor number. If the handle held 1 and the file
        // came up as 5, plat_dup2(5, 1) makes 1 refer to the file, the stream on 5 is closed and
        // the handle goes on with its old stream.
        int old_fd = plat_fileno(saved_ifp);
        // Output still buffered belongs to the old file, so it must be written before the
        // descriptor points at the new one.
        if (saved_ofp) fflush(saved_ofp);
        if (saved_ofp && saved_ofp != saved_ifp) fclose(saved_ofp);
        int new_fd = plat_fileno(fp);
        if (new_fd != old_fd) {
            fflush(fp);
            plat_dup2(new_fd, old_fd);
            fclose(fp);
        }
        fp = saved_ifp;
        // An end-of-file or error mark on the kept stream came from the old file.
        plat_clearerr(fp);
    }
    if (ok) {
        io->ifp = fp;
        io->type = kind;
        if (!writable) {
            io->ofp = nullptr;
        } else if (kind == '>' && (io_open_stat.mode & PLAT_MODE_TYPE) == PLAT_MODE_CHR) {
            // A character device opened with '>' gets a second stream on the same descriptor, so
            // that reading and writing do not share one buffer.
            io->ofp = plat_fdopen(plat_fileno(fp), "w");
            if (!io->ofp) {
                fclose(fp);
                io->ifp = nullptr;
                io->type = ' ';
                return 0;
            }
        } else {
            io->ofp = fp;
        }
        return 1;
    }
    if (saved_ifp) {
        io->ifp = saved_ifp;
        io->ofp = saved_ofp;
        io->type = saved_type;
    } else {
        io->ifp = io->ofp = nullptr;
        io->type = ' ';
    }
    return 0;
}

// A null s means the ARGV handle. Returns 1 only when an open stream was closed without error; a
// handle that has a record but no stream gives 0 without a warning.
int io_close(STAB *s, int explicit_close) {
    if (!s) s = sym_lookup("ARGV", 0);
    if (!s) {
        plat_errno = PLAT_EBADF;
        return 0;
    }
    IOREC *io = stab_io(s);
    if (!io) {
        if (opt_warn && explicit_close) err_warn("Close on unopened file <%s>", stab_name(s));
        return 0;
    }
    bool ok = false;
    if (io->ifp) {
        if (io->type == '|') {
            int r = pipe_close(io->ifp);
            // The command's status is kept for the program to read, and any status other than 0
            // also makes the close itself return 0.
            statusvalue = uint16_of(r);
            ok = r == 0;
        } else if (io->type == '-') {
            // The handle lets go of the standard stream and reports success, but the stream stays
            // open.
            ok = true;
        } else {
            ok = close_streams(io);
        }
        io->ifp = io->ofp = nullptr;
    }
    // An implicit close leaves the count alone, so it runs on into whatever the handle opens next.
    if (explicit_close) io->lines = 0;
    io->type = ' ';
    return ok ? 1 : 0;
}

// Returns 0 when nothing was lost. An error from io_finish_edit takes precedence over one from the
// flush, though the flush is still tried and its failure still printed.
int io_finish_output() {
    int lost = io_finish_edit();
    // Before start-up made the handle (-v), standard output is the stream.
    STAB *out = sym_lookup("STDOUT", 0);
    IOREC *io = out ? stab_io(out) : nullptr;
    // When the STDOUT symbol exists but has no output stream, f is null and there is nothing to
    // flush.
    FILE *f = out ? (io ? io->ofp : nullptr) : stdout;
    if (f && plat_fflush(f) != 0) {
        fprintf(stderr, "Can't write STDOUT: %s", plat_strerror(plat_errno));
        if (!lost) lost = plat_errno;
    }
    return lost;
}
