// Directory streams: a whole directory read through find-first/find-next at
// open and kept in memory, so reads, seeks and rewinds never touch the disk.
#pragma once
#include <cstdint>

struct DIR_ENTRY {
    int16_t serial;        // global read counter at this read (first read of a run: 1)
    int16_t name_length;
    char name[256];        // with its NUL; room for any host name, not only 8.3
};

struct DIR_STREAM {
    char *names;           // every name, lower-cased, NUL-ended, then one more NUL
    uint32_t size;         // bytes of names, the final NUL included
    uint32_t cursor;       // offset of the next name
    DIR_ENTRY entry;
};

DIR_STREAM *dir_open(const char *name);
DIR_ENTRY *dir_read(DIR_STREAM *d);
int32_t dir_tell(DIR_STREAM *d);
void dir_seek(DIR_STREAM *d, int32_t position);
void dir_rewind(DIR_STREAM *d);
void dir_close(DIR_STREAM *d);
