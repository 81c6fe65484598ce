// Message formatting and delivery. A text that does not end in "\n" gets
// " at FILE line N" (when a statement is current), ", <HANDLE> line N"
// (when the last-read handle has read lines) and ".\n". Texts are built in
// growable storage, so no message is ever cut short or overruns a buffer.
#include "values/mem.h"
#include "values/messages.h"
#include "values/magic.h"
#include "values/stab.h"
#include "values/str.h"
#include "platform/platform.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

char *msg_buffer = nullptr;
uint32_t msg_buffer_size = 0;
uint32_t msg_length = 0;

const char *msg_cur_file = "";
uint32_t msg_cur_line = 0;
const char *msg_last_read_name = nullptr;
int32_t msg_last_read_lines = 0;
int16_t in_eval_depth = 0;
uint16_t statusvalue = 0;
const char *e_tmpfile_name = nullptr;
uint8_t opt_warn = 0;

char *msg_buffer_reserve(uint32_t size) {
    if (size < 1024) size = 1024;
    if (size > msg_buffer_size) {
        msg_buffer = static_cast<char *>(mem_realloc(msg_buffer, size));
        msg_buffer_size = size;
    }
    return msg_buffer;
}

namespace {

// Formats at offset `at` of the message buffer, growing it to fit; returns
// the length written.
uint32_t format_into_buffer(uint32_t at, const char *fmt, va_list ap) {
    msg_buffer_reserve(at + 1);
    va_list again;
    va_copy(again, ap);
    int n = vsnprintf(msg_buffer + at, msg_buffer_size - at, fmt, ap);
    if (n < 0) n = 0;
    if (static_cast<uint32_t>(n) >= msg_buffer_size - at) {
        msg_buffer_reserve(at + static_cast<uint32_t>(n) + 1);
        vsnprintf(msg_buffer + at, msg_buffer_size - at, fmt, again);
    }
    va_end(again);
    return static_cast<uint32_t>(n);
}

uint32_t format_at(uint32_t at, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    uint32_t n = format_into_buffer(at, fmt, ap);
    va_end(ap);
    return n;
}

// Writes the position suffix at offset `at` of the message buffer.
uint32_t build_suffix(uint32_t at) {
    uint32_t n = 0;
    // The current statement gives the position; the plain globals serve
    // while no statement with a line is current.
    const char *file = msg_cur_file;
    uint32_t line = msg_cur_line;
    STAB *cur_file = nullptr;
    if (uint16_t cur_line = cmd_current_position(&cur_file)) {
        STR *name = cur_file ? stab_scalar(cur_file) : nullptr;
        file = name && name->flags && name->buf ? name->buf : "";
        line = cur_line;
    }
    if (line != 0)
        n += format_at(at + n, " at %s line %ld", file ? file : "", static_cast<long>(line));
    // The last-read handle as it stands now: a later read, or an open that
    // reset its count, shows in the next message.
    const char *read_name = msg_last_read_name;
    int32_t read_lines = msg_last_read_lines;
    if (mg_last_read_handle) {
        IOREC *io = stab_io(mg_last_read_handle);
        read_name = io && (io->flags & IOF_ARGV) ? "" : stab_name(mg_last_read_handle);
        read_lines = io ? io->lines : 0;
    }
    if (read_name && read_lines != 0)
        n += format_at(at + n, ", <%s> line %ld", read_name, static_cast<long>(read_lines));
    n += format_at(at + n, ".\n");
    return n;
}

void write_stderr(const char *text, uint32_t length) {
    fwrite(text, 1, length, stderr);
    fflush(stderr);
}

}  // namespace

char *msg_format(const char *fmt, va_list ap) {
    if (strcmp(fmt, "%s") == 0) {
        const char *arg = va_arg(ap, const char *);
        STR *m = str_alloc(0);
        str_set_text(m, arg);
        str_make_temp(m);
        if (m->length == 0 || m->buf[m->length - 1] != '\n') {
            uint32_t n = build_suffix(0);
            str_append_counted(m, msg_buffer, n);
        }
        // Appending cleared the temporary mark; the value stays on the stack.
        m->flags |= SF_TEMP;
        msg_length = m->length;
        return m->buf;
    }
    uint32_t n = format_into_buffer(0, fmt, ap);
    if (n == 0 || msg_buffer[n - 1] != '\n') n += build_suffix(n);
    msg_length = n;
    return msg_buffer;
}

void err_fatal(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char *text = msg_format(fmt, ap);
    va_end(ap);
    uint32_t length = msg_length;
    if (in_eval_depth != 0) {
        str_set_counted(msg_eval_error_target(), text, length);
        throw EVAL_UNWIND{};
    }
    write_stderr(text, length);
    if (e_tmpfile_name) {
        plat_temp_remove(e_tmpfile_name);
        e_tmpfile_name = nullptr;
    }
    uint16_t child = static_cast<uint16_t>(statusvalue >> 8);
    statusvalue = child;
    int status = (plat_errno & 0xFF) != 0 ? plat_errno : child != 0 ? child : 255;
    plat_exit(err_end_status(status));
}

int (*err_output_check)() = nullptr;

int err_end_status(int status) {
    int lost = err_output_check ? err_output_check() : 0;
    return (status & 0xFF) == 0 && lost ? lost : status;
}

void err_warn(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char *text = msg_format(fmt, ap);
    va_end(ap);
    write_stderr(text, msg_length);
}
