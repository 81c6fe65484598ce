// The <> files: each name of @ARGV opened in turn on ARGV, and under -i
// each file moved to its backup name and rewritten through ARGVOUT.
#include <cstring>
#include <string>

#include "exec/run/eval.h"
#include "exec/io/files.h"
#include "platform/platform.h"
#include "values/array.h"
#include "values/magic.h"
#include "values/messages.h"
#include "values/stab.h"
#include "values/str.h"

namespace {

STAB *argvout_stab = nullptr;
std::string edited;      // the file ARGVOUT writes
int edit_lost = 0;       // error number of the first edit cut short, 0 none

void select_output(STAB *h) {
    if (!stab_io(h)) stab_slots(h)->handle = io_create();
    io_default_output = h;
    mg_selected_handle = h;
}

STAB *stdout_stab() { return sym_lookup("STDOUT", 1); }

// Opens ">name" on ARGVOUT as a plain name: a name starting with "&" or ">"
// must not turn the output open into a duplicate or an append.
bool open_output(const char *name) {
    STR *spec = str_from_text(">", 1);
    if (name[0] == '&' || name[0] == '>' || name[0] == ' ' || name[0] == '\t') str_append_text(spec, "./");
    str_append_text(spec, name);
    bool ok = io_open(argvout_stab, spec->buf, spec->length) != 0;
    str_release(spec);
    return ok;
}

}  // namespace

// An edited file is complete only once its output closes; a close that
// fails (the disk full, say) leaves it cut short, its old text safe in the
// backup, and the run must not end as a success.
int io_finish_edit() {
    IOREC *io = argvout_stab ? stab_io(argvout_stab) : nullptr;
    if (io && io->ifp && !io_close(argvout_stab, 0)) {
        fprintf(stderr, "Can't write %s: %s", edited.c_str(), plat_strerror(plat_errno));
        if (!edit_lost) edit_lost = plat_errno;
    }
    return edit_lost;
}

FILE *io_next_argv_file(STAB *argv) {
    if (!argvout_stab) argvout_stab = sym_lookup("ARGVOUT", 1);
    ARRAY *av = stab_array(sym_ensure_array(argv));
    while (av->fill >= 0) {
        STR *name = ary_take_first(av);
        STR *sv = stab_scalar(argv);
        str_copy(sv, name);
        if (sv->link) mg_set(sv->link, sv);
        // The name's text, kept while the handles are reopened.
        STR *held = str_from_text(str_text(name), str_length(name));
        str_release(name);
        const char *nm = held->buf ? held->buf : "";
        if (!io_open(argv, held->buf, held->length)) {
            fprintf(stderr, "Can't open %s: %s\n", nm, plat_strerror(plat_errno));
            str_release(held);
            continue;
        }
        IOREC *io = stab_io(argv);
        if (!mg_inplace) {
            str_release(held);
            return io->ifp;
        }
        if (strcmp(nm, "-") == 0) {
            select_output(stdout_stab());
            str_release(held);
            return io->ifp;
        }
        PLAT_STAT st = io_open_stat;
        // A pipe leaves no status of its own: it is never a regular file.
        if (io->type == '|' || (st.mode & PLAT_MODE_TYPE) != PLAT_MODE_REG) {
            err_warn("Can't do inplace edit: %s is not a regular file", nm);
            io_close(argv, 0);
            str_release(held);
            continue;
        }
        if (!*mg_inplace) err_fatal("Can't do inplace edit without backup");
        STR *backup = str_from_text(nm, held->length);
        str_append_text(backup, mg_inplace);
        PLAT_STAT bst;
        if (plat_stat(backup->buf, &bst) == 0 && bst.dev == st.dev && bst.ino == st.ino) {
            err_warn("Can't do inplace edit: %s > 14 characters", backup->buf);
            io_close(argv, 0);
            str_release(backup);
            str_release(held);
            continue;
        }
        io_close(argv, 0);
        if (plat_file_exists(backup->buf) == 1) plat_unlink(backup->buf);
        // The file is only rewritten once its text is safe under the backup
        // name and open for reading.
        if (plat_rename(nm, backup->buf) < 0) {
            err_warn("Can't do inplace edit on %s: %s", nm, plat_strerror(plat_errno));
            str_release(backup);
            str_release(held);
            continue;
        }
        STR *reader = str_from_text("<", 1);
        str_append_text(reader, backup->buf);
        bool reopened = io_open(argv, reader->buf, reader->length) != 0;
        str_release(reader);
        if (!reopened) {
            err_warn("Can't do inplace edit on %s: %s", nm, plat_strerror(plat_errno));
            plat_rename(backup->buf, nm);
            str_release(backup);
            str_release(held);
            continue;
        }
        io_finish_edit();
        plat_errno = 0;
        if (!open_output(nm)) {
            err_warn("Can't do inplace edit on %s: %s", nm, plat_strerror(plat_errno));
            io_close(argv, 0);
            plat_rename(backup->buf, nm);
            str_release(backup);
            str_release(held);
            continue;
        }
        edited = nm;
        select_output(argvout_stab);
        plat_chmod(nm, st.mode);
        str_release(backup);
        str_release(held);
        return io->ifp;
    }
    if (mg_inplace) {
        io_finish_edit();
        select_output(stdout_stab());
    }
    return nullptr;
}
