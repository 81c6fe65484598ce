// Stream output with the run time's error numbers. The host's stdio keeps
// only a flag once a write failed (and glibc drops the unwritten buffer), so
// the reason of a stream's first failure is kept here until the stream is
// closed: a later write, flush or close of that stream fails with it.
// Streams opened by name for reading only get a larger read-ahead.
#include "platform/platform.h"
#include "platform/read_ahead.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <vector>

namespace {

struct LOST_OUTPUT {
    FILE *stream;
    int err;
};
std::vector<LOST_OUTPUT> lost;  // few entries: streams whose output failed

int write_errno(int host) {
    switch (host) {
    case ENOSPC: return PLAT_ENOSPC;
    case EPIPE: return PLAT_EPIPE;
    case EFBIG: return PLAT_EFBIG;
    default: return PLAT_EINVAL;
    }
}

// The kept reason of f's first failure, 0 when none is kept.
int lost_reason(FILE *f) {
    for (const LOST_OUTPUT &l : lost)
        if (l.stream == f) return l.err;
    return 0;
}

void forget(FILE *f) {
    for (size_t i = 0; i < lost.size(); ++i)
        if (lost[i].stream == f) {
            lost.erase(lost.begin() + static_cast<long>(i));
            return;
        }
}

// A failure of f: fresh (the host call just failed, errno says why) or
// sticky (an earlier failure left the error flag). The first reason stays.
int fail(FILE *f, bool fresh) {
    int err = lost_reason(f);
    if (!err) {
        err = fresh ? write_errno(errno) : 19;
        lost.push_back({f, err});
    }
    plat_errno = err;
    return -1;
}

// Buffers given by read_ahead::widen, by stream. A stream closed without
// plat_fclose leaves its entry; the buffer is freed when its address comes
// back as a new stream, which the old one can no longer use.
struct WIDE {
    FILE *stream;
    char *buffer;
};
std::vector<WIDE> wide;
constexpr size_t kReadAhead = 65536;

}  // namespace

namespace read_ahead {

void widen(FILE *f) {
    release(f);
    struct stat sb;
    if (fstat(fileno(f), &sb) != 0 || !S_ISREG(sb.st_mode)) return;
    char *buffer = static_cast<char *>(malloc(kReadAhead));
    if (!buffer) return;
    if (setvbuf(f, buffer, _IOFBF, kReadAhead) != 0) {
        free(buffer);
        return;
    }
    wide.push_back({f, buffer});
}

void release(FILE *f) {
    for (size_t i = 0; i < wide.size(); ++i)
        if (wide[i].stream == f) {
            free(wide[i].buffer);
            wide.erase(wide.begin() + static_cast<long>(i));
            return;
        }
}

}  // namespace read_ahead

int plat_fwrite(const char *buf, size_t count, FILE *f) {
    errno = 0;
    if (count && std::fwrite(buf, 1, count, f) != count) return fail(f, true);
    if (std::ferror(f)) return fail(f, false);
    return 0;
}

int plat_fflush(FILE *f) {
    errno = 0;
    if (std::fflush(f) != 0) return fail(f, true);
    if (std::ferror(f) && __fwritable(f)) return fail(f, false);
    return 0;
}

void plat_clearerr(FILE *f) {
    std::clearerr(f);
    forget(f);
}

int plat_fclose(FILE *f) {
    int kept = lost_reason(f);
    bool flagged = std::ferror(f) && __fwritable(f);
    forget(f);
    errno = 0;
    bool failed = std::fclose(f) != 0;
    read_ahead::release(f);
    int err = kept ? kept : failed ? write_errno(errno) : flagged ? 19 : 0;
    if (!err) return 0;
    plat_errno = err;
    return -1;
}
