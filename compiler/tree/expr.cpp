// Expression-node tables and the node allocator. The operand-mode table is
// built once from the lists of opcodes that share a mode word; opcodes not
// listed have word 0 (every operand deferred).
#include "compiler/tree/expr.h"

#include <array>
#include <cstdlib>
#include <initializer_list>

#include "values/mem.h"
#include "values/narrow.h"
#include "values/str.h"

// Entry i names opcode i, so the rows must stay in the order of the OPCODE enum: index 24, the
// first name of the fourth row, is "ADD", and O_ADD is 24. A name too many does not compile, but a
// name too few leaves a null pointer at the end and shifts each name after the gap. The last
// entry, at index O_OPCODE_COUNT, belongs to no opcode and holds the count as text.
const char *const opcode_names[O_OPCODE_COUNT + 1] = {
    "NULL", "RCAT", "ITEM", "SCALAR", "ITEM2", "ITEM3", "CONCAT", "REPEAT",
    "MATCH", "NMATCH", "SUBST", "NSUBST", "ASSIGN", "LOCAL", "AASSIGN", "SASSIGN",
    "CHOP", "DEFINED", "UNDEF", "STUDY", "POW", "MULTIPLY", "DIVIDE", "MODULO",
    "ADD", "SUBTRACT", "LEFT_SHIFT", "RIGHT_SHIFT", "LT", "GT", "LE", "GE",
    "EQ", "NE", "NCMP", "BIT_AND", "XOR", "BIT_OR", "AND", "OR",
    "COND_EXPR", "COMMA", "NEGATE", "NOT", "COMPLEMENT", "SELECT", "WRITE", "DBMOPEN",
    "DBMCLOSE", "OPEN", "TRANS", "NTRANS", "CLOSE", "EACH", "VALUES", "KEYS",
    "LARRAY", "ARRAY", "AELEM", "DELETE", "LHASH", "HASH", "HELEM", "LAELEM",
    "LHELEM", "LSLICE", "ASLICE", "HSLICE", "LASLICE", "LHSLICE", "SPLICE", "PUSH",
    "POP", "SHIFT", "UNPACK", "SPLIT", "LENGTH", "SPRINTF", "SUBSTR", "PACK",
    "GREP", "JOIN", "SLT", "SGT", "SLE", "SGE", "SEQ", "SNE",
    "SCMP", "SUBR", "DBSUBR", "CALLER", "SORT", "REVERSE", "WARN", "DIE",
    "PRINTF", "PRINT", "CHDIR", "EXIT", "RESET", "LIST", "EOF", "GETC",
    "TELL", "RECV", "READ", "SYSREAD", "SYSWRITE", "SEND", "SEEK", "RETURN",
    "REDO", "NEXT", "LAST", "DUMP", "GOTO", "INDEX", "RINDEX", "TIME",
    "TIMES", "LOCALTIME", "GMTIME", "TRUNCATE", "LSTAT", "STAT", "CRYPT", "ATAN2",
    "SIN", "COS", "RAND", "SRAND", "EXP", "LOG", "SQRT", "INT",
    "ORD", "ALARM", "SLEEP", "RANGE", "FLIP_OR_RANGE", "FLIP", "FLOP", "FORK",
    "WAIT", "WAITPID", "SYSTEM", "EXEC", "HEX", "OCT", "CHOWN", "KILL",
    "UNLINK", "CHMOD", "UTIME", "UMASK", "MSGGET", "SHMGET", "SEMGET", "MSGCTL",
    "SHMCTL", "SEMCTL", "MSGSND", "MSGRCV", "SEMOP", "SHMREAD", "SHMWRITE", "RENAME",
    "LINK", "MKDIR", "RMDIR", "GETPPID", "GETPGRP", "SETPGRP", "GETPRIORITY", "SETPRIORITY",
    "CHROOT", "FCNTL", "SYSIOCTL", "FLOCK", "UNSHIFT", "REQUIRE", "DOFILE", "EVAL",
    "FTRREAD", "FTRWRITE", "FTREXEC", "FTEREAD", "FTEWRITE", "FTEEXEC", "FTIS", "FTEOWNED",
    "FTROWNED", "FTZERO", "FTSIZE", "FTMTIME", "FTATIME", "FTCTIME", "FTSOCK", "FTCHR",
    "FTBLK", "FTFILE", "FTDIR", "FTPIPE", "FTLINK", "SYMLINK", "READLINK", "FTSUID",
    "FTSGID", "FTSVTX", "FTTTY", "FTTEXT", "FTBINARY", "SOCKET", "BIND", "CONNECT",
    "LISTEN", "ACCEPT", "GHBYNAME", "GHBYADDR", "GHOSTENT", "GNBYNAME", "GNBYADDR", "GNETENT",
    "GPBYNAME", "GPBYNUMBER", "GPROTOENT", "GSBYNAME", "GSBYPORT", "GSERVENT", "SHOSTENT", "SNETENT",
    "SPROTOENT", "SSERVENT", "EHOSTENT", "ENETENT", "EPROTOENT", "ESERVENT", "SOCKPAIR", "SHUTDOWN",
    "GSOCKOPT", "SSOCKOPT", "GETSOCKNAME", "GETPEERNAME", "SSELECT", "FILENO", "BINMODE", "VEC",
    "GPWNAM", "GPWUID", "GPWENT", "SPWENT", "EPWENT", "GGRNAM", "GGRGID", "GGRENT",
    "SGRENT", "EGRENT", "GETLOGIN", "OPENDIR", "READDIR", "TELLDIR", "SEEKDIR", "REWINDDIR",
    "CLOSEDIR", "SYSCALL", "PIPE", "TRY", "EVALONCE",    "269",
};

// Indexed by the kind alone, so a slot's kind word must be masked with A_KIND_MASK first: a
// deferred STAB operand has the word 0x23, and 0x23 & 0x1F = 3 gives "STAB". The mask lets values
// up to 31 through while the table ends at index 22.
const char *const operand_kind_names[A_KIND_COUNT + 1] = {
    "A_NULL", "EXPR", "CMD", "STAB", "LVAL", "LITERAL", "DOUBLEQUOTE", "BACKTICK", "READ", "SPAT",
    "LEXPR", "ARYLEN", "ARYSTAB", "LARYLEN", "GLOB", "WORD", "INDREAD", "LARYSTAB", "STAR", "LSTAR",
    "WANTARRAY", "LENSTAB", "22",
};

// Indexed like the names above; 1 marks a kind that may dissolve. Those are CMD, STAB, LITERAL,
// ARYLEN, ARYSTAB, WORD, STAR, LSTAR and WANTARRAY. A new kind needs its entry at the same
// position here and in the names.
const uint8_t direct_operand_kinds[A_KIND_COUNT] = {
    0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 1, 0,
};

namespace {

// Opcodes that share one mode word. The initializer_list only refers to its elements, which live
// as long as mode_groups because they are written in its initializer; a group built inside a
// function must not outlive that function.
struct MODE_GROUP {
    // Two bits per operand, operand 1 lowest, so 16 bits describe at most eight operands.
    uint16_t word;
    std::initializer_list<uint16_t> opcodes;
};

// To read a word, split it into pairs from the right. 0x000D is 11 01: operand 1 is a scalar,
// operand 2 a list. 0x0011 is 01 00 01: operands 1 and 3 are evaluated first and operand 2 is left
// to the operator. O_AND, O_OR and O_COND_EXPR have 0x0001, so only their condition is evaluated
// beforehand and the branch not taken need not run.
constexpr MODE_GROUP mode_groups[] = {
    {0x0001, {O_ITEM, O_SCALAR, O_MATCH, O_NMATCH, O_SUBST, O_NSUBST, O_LOCAL, O_DEFINED, O_UNDEF,
              O_STUDY, O_AND, O_OR, O_COND_EXPR, O_NEGATE, O_NOT, O_COMPLEMENT, O_SELECT, O_WRITE,
              O_DBMCLOSE, O_TRANS, O_NTRANS, O_CLOSE, O_LENGTH, O_CALLER, O_CHDIR, O_EXIT, O_RESET,
              O_EOF, O_GETC, O_TELL, O_LOCALTIME, O_GMTIME, O_LSTAT, O_STAT, O_SIN, O_COS, O_RAND,
              O_SRAND, O_EXP, O_LOG, O_SQRT, O_INT, O_ORD, O_ALARM, O_SLEEP, O_FLIP_OR_RANGE, O_FLIP,
              O_HEX, O_OCT, O_UMASK, O_RMDIR, O_GETPGRP, O_CHROOT, O_REQUIRE, O_DOFILE, O_EVAL,
              O_FTRREAD, O_FTRWRITE, O_FTREXEC, O_FTEREAD, O_FTEWRITE, O_FTEEXEC, O_FTIS, O_FTEOWNED,
              O_FTROWNED, O_FTZERO, O_FTSIZE, O_FTMTIME, O_FTATIME, O_FTCTIME, O_FTSOCK, O_FTCHR,
              O_FTBLK, O_FTFILE, O_FTDIR, O_FTPIPE, O_FTLINK, O_FTSUID, O_FTSGID, O_FTSVTX, O_FTTTY,
              O_FTTEXT, O_FTBINARY, O_READLINK, O_GHBYNAME, O_GNBYNAME, O_GPBYNAME, O_GPBYNUMBER,
              O_SHOSTENT, O_SNETENT, O_SPROTOENT, O_SSERVENT, O_GETSOCKNAME, O_GETPEERNAME, O_FILENO,
              O_BINMODE, O_GPWNAM, O_GPWUID, O_GGRNAM, O_GGRGID, O_READDIR, O_TELLDIR, O_REWINDDIR,
              O_CLOSEDIR, O_EVALONCE}},
    {0x0003, {O_CHOP, O_SPRINTF, O_LIST}},
    {0x0004, {O_AELEM, O_DELETE, O_HELEM, O_LAELEM, O_LHELEM, O_FLOP}},
    {0x0005, {O_RCAT, O_CONCAT, O_ASSIGN, O_POW, O_MULTIPLY, O_DIVIDE, O_MODULO, O_ADD, O_SUBTRACT,
              O_LEFT_SHIFT, O_RIGHT_SHIFT, O_LT, O_GT, O_LE, O_GE, O_EQ, O_NE, O_NCMP, O_BIT_AND,
              O_XOR, O_BIT_OR, O_COMMA, O_OPEN, O_UNPACK, O_SLT, O_SGT, O_SLE, O_SGE, O_SEQ, O_SNE,
              O_SCMP, O_TRUNCATE, O_CRYPT, O_ATAN2, O_RANGE, O_WAITPID, O_MSGGET, O_RENAME, O_LINK,
              O_MKDIR, O_SETPGRP, O_GETPRIORITY, O_FLOCK, O_SYMLINK, O_BIND, O_CONNECT, O_LISTEN,
              O_ACCEPT, O_GHBYADDR, O_GNBYADDR, O_GSBYNAME, O_GSBYPORT, O_SHUTDOWN, O_OPENDIR,
              O_SEEKDIR, O_PIPE}},
    {0x0007, {O_REPEAT}},
    {0x000C, {O_ASLICE, O_HSLICE, O_LASLICE, O_LHSLICE, O_PUSH, O_GREP, O_SUBR, O_DBSUBR, O_REVERSE,
              O_WARN, O_DIE, O_RETURN, O_CHOWN, O_KILL, O_UNLINK, O_CHMOD, O_UTIME, O_UNSHIFT}},
    {0x000D, {O_PACK, O_JOIN, O_SORT, O_PRINTF, O_PRINT, O_SYSTEM, O_EXEC, O_SYSCALL}},
    {0x000F, {O_AASSIGN}},
    {0x0011, {O_SPLIT}},
    {0x0015, {O_DBMOPEN, O_SUBSTR, O_SEEK, O_INDEX, O_RINDEX, O_SHMGET, O_SEMGET, O_MSGCTL, O_SHMCTL,
              O_MSGSND, O_SEMOP, O_SETPRIORITY, O_FCNTL, O_SYSIOCTL, O_GSOCKOPT, O_VEC}},
    {0x001C, {O_SPLICE}},
    {0x0035, {O_READ, O_SYSREAD, O_SYSWRITE, O_SEND}},
    {0x003C, {O_LSLICE}},
    {0x0055, {O_RECV, O_SEMCTL, O_SHMREAD, O_SHMWRITE, O_SOCKET, O_SSOCKOPT, O_SSELECT}},
    {0x0155, {O_MSGRCV, O_SOCKPAIR}},
};

// Spreads the groups into one word per opcode. Words are assigned, not merged, so an opcode listed
// in two groups would keep the word of the later one.
constexpr std::array<uint16_t, O_OPCODE_COUNT> build_modes() {
    std::array<uint16_t, O_OPCODE_COUNT> modes{};
    for (const MODE_GROUP &g : mode_groups)
        for (uint16_t op : g.opcodes) modes[op] = g.word;
    return modes;
}

}  // namespace

// The initializer is a constant expression, so the table is filled before any dynamic initializer
// runs. A word rewritten later holds for every node of that opcode, and build_modes is not run
// again to bring the old one back.
std::array<uint16_t, O_OPCODE_COUNT> operand_modes = build_modes();

// The slots are a block of their own, which lets expr_grow replace them without moving the node.
// The zeroed memory also means O_NULL, no flags, A_NULL operands and no run routines.
EXPR *expr_alloc(int n) {
    EXPR *e = static_cast<EXPR *>(mem_calloc(1, sizeof(EXPR)));
    // One slot more than n, because operands count from 1: n = 2 gives arg[0] to arg[2], and n = 0
    // still gives a valid one-slot block.
    e->arg = static_cast<EXPR_SLOT *>(mem_calloc(static_cast<size_t>(n) + 1, sizeof(EXPR_SLOT)));
    e->result = str_alloc(0);
    // The count is 16 bits wide, so n must fit in an int16_t.
    e->count = int16_of(n);
    return e;
}

// Accepts null. The slots go with the node, so whatever they point to must have been released or
// taken over by the caller first.
void expr_free_node(EXPR *e) {
    if (!e) return;
    // A LIST node has no result.
    if (e->result) str_release(e->result);
    free(e->arg);
    free(e);
}

// Never shrinks: an n at or below the present count changes nothing. Otherwise the slot block is
// replaced, so a pointer or reference to one of the node's slots taken before the call is dead
// afterwards and must be fetched again through e->arg.
void expr_grow(EXPR *e, int n) {
    if (n <= e->count) return;
    EXPR_SLOT *a = static_cast<EXPR_SLOT *>(mem_calloc(static_cast<size_t>(n) + 1, sizeof(EXPR_SLOT)));
    // The bound is still the old count, inclusive because of the unused slot 0. Growing from 2 to
    // 4 allocates five slots, copies 0 to 2 and leaves 3 and 4 zeroed. Only the pointers are
    // copied, so the operands themselves stay where they are.
    for (int i = 0; i <= e->count; i++) a[i] = e->arg[i];
    free(e->arg);
    e->arg = a;
    e->count = int16_of(n);
}
