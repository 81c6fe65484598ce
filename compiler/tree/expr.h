// EXPR: an expression node. A header (result value, operand count, opcode,
// node flags) and operand slots 1..n, each with a pointer typed by its
// operand kind, a number, a kind word and operand flags. The tables here are
// what the constructors and the evaluator share: opcode names, operand-kind
// names, the kinds an ITEM may dissolve into its parent, and the per-opcode
// operand modes.
#pragma once
#include <array>
#include <cstdint>

struct STR;
struct STAB;
struct CMD;
struct SPAT;
struct EXPR;

// Operand kinds: the low 5 bits of an operand's kind word.
enum : uint16_t {
    A_NULL = 0,
    A_EXPR = 1,
    A_CMD = 2,
    A_STAB = 3,
    A_LVAL = 4,
    A_LITERAL = 5,
    A_DOUBLEQUOTE = 6,
    A_BACKTICK = 7,
    A_READ = 8,
    A_SPAT = 9,
    A_LEXPR = 10,
    A_ARYLEN = 11,
    A_ARYSTAB = 12,
    A_LARYLEN = 13,
    A_GLOB = 14,
    A_WORD = 15,
    A_INDREAD = 16,
    A_LARYSTAB = 17,
    A_STAR = 18,
    A_LSTAR = 19,
    A_WANTARRAY = 20,
    A_LENSTAB = 21,
    A_KIND_COUNT = 22,
    A_KIND_MASK = 0x1F,
    A_DEFERRED = 0x20,   // not evaluated before the operator
};

// Node flags (header).
enum : uint16_t {
    EF_MAY_SHARE = 0x10,  // assignment sides may share variables
    EF_TWO_DOTS = 0x10,   // on FLIP_OR_RANGE: written `..`
    EF_DO_CALL = 0x20,    // SUBR/DBSUBR written `do NAME(...)`
    EF_LISTISH = 0x40,
    EF_LOCAL = 0x80,
    EF_TAIL_RETURN = 0x04,  // on RETURN: a statement of a body without a "_SUB_" frame; it ends the body
    // Kept by the evaluator: whether the node takes its short path (in a
    // scalar, in a list), once it has looked (SHORT_SEEN), and whether it
    // is a numeric operator on two variables or literals (SHORT_LEAF), one
    // on two values of which one or both are subexpressions (SHORT_NUMBER),
    // a variable's assignment from a value (SHORT_ASSIGN), a variable's or
    // an element's ++ or -- as an item (SHORT_STEP, in a scalar only), an
    // operator that runs an operand itself (SHORT_DEFERRED: a match, in a
    // scalar only; &&, || and ?:), or a call, a return or a list of
    // variables assigned an array (SHORT_CALL).
    EF_SHORT_DEFERRED = 0x0008,
    EF_SHORT_CALL = 0x0100,
    EF_SHORT_STEP = 0x0200,
    EF_SHORT_ASSIGN = 0x0400,
    EF_SHORT_NUMBER = 0x0800,
    EF_SHORT_LEAF = 0x1000,
    EF_SHORT_SEEN = 0x2000,
    EF_SHORT_SCALAR = 0x4000,
    EF_SHORT_LIST = 0x8000,
};

// Operand flags.
enum : uint16_t {
    AF_LIST = 0x01,       // list context
    AF_POST = 0x02,       // post-increment/decrement
    AF_PRE = 0x04,        // pre-increment/decrement
    AF_INC = 0x08,        // the step is an increment
};

// Opcodes 0..268, in the order of the opcode-name table.
enum OPCODE : uint16_t {
    O_NULL, O_RCAT, O_ITEM, O_SCALAR, O_ITEM2, O_ITEM3, O_CONCAT, O_REPEAT, O_MATCH, O_NMATCH,
    O_SUBST, O_NSUBST, O_ASSIGN, O_LOCAL, O_AASSIGN, O_SASSIGN, O_CHOP, O_DEFINED, O_UNDEF, O_STUDY,
    O_POW, O_MULTIPLY, O_DIVIDE, O_MODULO, O_ADD, O_SUBTRACT, O_LEFT_SHIFT, O_RIGHT_SHIFT, O_LT, O_GT,
    O_LE, O_GE, O_EQ, O_NE, O_NCMP, O_BIT_AND, O_XOR, O_BIT_OR, O_AND, O_OR,
    O_COND_EXPR, O_COMMA, O_NEGATE, O_NOT, O_COMPLEMENT, O_SELECT, O_WRITE, O_DBMOPEN, O_DBMCLOSE, O_OPEN,
    O_TRANS, O_NTRANS, O_CLOSE, O_EACH, O_VALUES, O_KEYS, O_LARRAY, O_ARRAY, O_AELEM, O_DELETE,
    O_LHASH, O_HASH, O_HELEM, O_LAELEM, O_LHELEM, O_LSLICE, O_ASLICE, O_HSLICE, O_LASLICE, O_LHSLICE,
    O_SPLICE, O_PUSH, O_POP, O_SHIFT, O_UNPACK, O_SPLIT, O_LENGTH, O_SPRINTF, O_SUBSTR, O_PACK,
    O_GREP, O_JOIN, O_SLT, O_SGT, O_SLE, O_SGE, O_SEQ, O_SNE, O_SCMP, O_SUBR,
    O_DBSUBR, O_CALLER, O_SORT, O_REVERSE, O_WARN, O_DIE, O_PRINTF, O_PRINT, O_CHDIR, O_EXIT,
    O_RESET, O_LIST, O_EOF, O_GETC, O_TELL, O_RECV, O_READ, O_SYSREAD, O_SYSWRITE, O_SEND,
    O_SEEK, O_RETURN, O_REDO, O_NEXT, O_LAST, O_DUMP, O_GOTO, O_INDEX, O_RINDEX, O_TIME,
    O_TIMES, O_LOCALTIME, O_GMTIME, O_TRUNCATE, O_LSTAT, O_STAT, O_CRYPT, O_ATAN2, O_SIN, O_COS,
    O_RAND, O_SRAND, O_EXP, O_LOG, O_SQRT, O_INT, O_ORD, O_ALARM, O_SLEEP, O_RANGE,
    O_FLIP_OR_RANGE, O_FLIP, O_FLOP, O_FORK, O_WAIT, O_WAITPID, O_SYSTEM, O_EXEC, O_HEX, O_OCT,
    O_CHOWN, O_KILL, O_UNLINK, O_CHMOD, O_UTIME, O_UMASK, O_MSGGET, O_SHMGET, O_SEMGET, O_MSGCTL,
    O_SHMCTL, O_SEMCTL, O_MSGSND, O_MSGRCV, O_SEMOP, O_SHMREAD, O_SHMWRITE, O_RENAME, O_LINK, O_MKDIR,
    O_RMDIR, O_GETPPID, O_GETPGRP, O_SETPGRP, O_GETPRIORITY, O_SETPRIORITY, O_CHROOT, O_FCNTL, O_SYSIOCTL, O_FLOCK,
    O_UNSHIFT, O_REQUIRE, O_DOFILE, O_EVAL, O_FTRREAD, O_FTRWRITE, O_FTREXEC, O_FTEREAD, O_FTEWRITE, O_FTEEXEC,
    O_FTIS, O_FTEOWNED, O_FTROWNED, O_FTZERO, O_FTSIZE, O_FTMTIME, O_FTATIME, O_FTCTIME, O_FTSOCK, O_FTCHR,
    O_FTBLK, O_FTFILE, O_FTDIR, O_FTPIPE, O_FTLINK, O_SYMLINK, O_READLINK, O_FTSUID, O_FTSGID, O_FTSVTX,
    O_FTTTY, O_FTTEXT, O_FTBINARY, O_SOCKET, O_BIND, O_CONNECT, O_LISTEN, O_ACCEPT, O_GHBYNAME, O_GHBYADDR,
    O_GHOSTENT, O_GNBYNAME, O_GNBYADDR, O_GNETENT, O_GPBYNAME, O_GPBYNUMBER, O_GPROTOENT, O_GSBYNAME, O_GSBYPORT, O_GSERVENT,
    O_SHOSTENT, O_SNETENT, O_SPROTOENT, O_SSERVENT, O_EHOSTENT, O_ENETENT, O_EPROTOENT, O_ESERVENT, O_SOCKPAIR, O_SHUTDOWN,
    O_GSOCKOPT, O_SSOCKOPT, O_GETSOCKNAME, O_GETPEERNAME, O_SSELECT, O_FILENO, O_BINMODE, O_VEC, O_GPWNAM, O_GPWUID,
    O_GPWENT, O_SPWENT, O_EPWENT, O_GGRNAM, O_GGRGID, O_GGRENT, O_SGRENT, O_EGRENT, O_GETLOGIN, O_OPENDIR,
    O_READDIR, O_TELLDIR, O_SEEKDIR, O_REWINDDIR, O_CLOSEDIR, O_SYSCALL, O_PIPE, O_TRY, O_EVALONCE,
    O_OPCODE_COUNT   // 269
};

// What an operand's pointer holds, by its kind.
union SLOT_PTR {
    void *any;
    STR *str;       // LITERAL, DOUBLEQUOTE, BACKTICK
    EXPR *expr;     // EXPR, LEXPR
    CMD *cmd;       // CMD
    STAB *stab;     // STAB, LVAL, READ, ARYLEN, ARYSTAB, ... , LENSTAB, GLOB
    SPAT *spat;     // SPAT
    int16_t *table; // the translation table of TRANS / NTRANS (kind A_NULL)
};

struct EXPR_SLOT {
    SLOT_PTR p;
    int16_t number;   // constant index of ARYSTAB/LARYSTAB; translation option bits
    uint16_t kind;    // operand kind | A_DEFERRED
    uint16_t flags;   // AF_...
};

// The header slot's fields by name, then the operand slots. `arg` has
// count + 1 entries so that operand i is arg[i]; arg[0] is unused.
// A routine of the evaluator that runs a node: (node, context, top) to the
// new top.
using EXPR_RUN = int16_t (*)(EXPR *, int, int16_t);

struct EXPR {
    STR *result;      // owned; NULL for LIST
    int16_t count;    // operand count n
    uint16_t opcode;
    uint16_t flags;   // EF_...
    EXPR_SLOT *arg;
    // Kept by the evaluator with the EF_SHORT_ bits: the routine the node
    // runs by in a scalar [0] and in a list [1]; none until it has looked.
    EXPR_RUN run[2];
};

extern const char *const opcode_names[O_OPCODE_COUNT + 1];
extern const char *const operand_kind_names[A_KIND_COUNT + 1];
extern const uint8_t direct_operand_kinds[A_KIND_COUNT];
// Writable: the grammar rewrites the words of the file tests.
extern std::array<uint16_t, O_OPCODE_COUNT> operand_modes;

// Operand i's mode pair (bits 2(i-1), 2(i-1)+1): 00 deferred, 01 scalar,
// 11 list.
enum : unsigned {
    OM_DEFERRED = 0,    // the operator reads the operand itself
    OM_EVALUATED = 1,   // evaluated before the operator
    OM_LIST = 2,        // in list context
};
inline unsigned expr_operand_mode(unsigned opcode, unsigned i) {
    return (operand_modes[opcode] >> (2 * (i - 1))) & 3u;
}

// A zeroed node of n operands; the header gets a fresh empty result STR and
// its count n; opcode 0.
EXPR *expr_alloc(int n);
// Releases the node's result STR and the node; operands are not touched.
void expr_free_node(EXPR *e);
// Enlarges a node to n operands (new slots zeroed); the node stays where it is.
void expr_grow(EXPR *e, int n);

// Constructors (owned by the constructor module).
extern EXPR *expr_operand4;
extern EXPR *expr_operand5;
EXPR *expr_new_item(uint16_t kind, void *pointer);
EXPR *expr_new_op(uint16_t opcode, int n, EXPR *o1, EXPR *o2, EXPR *o3);
EXPR *expr_new_match(uint16_t opcode, EXPR *target, SPAT *spat);
EXPR *expr_to_lvalue(EXPR *e);
void expr_release(EXPR *e);
