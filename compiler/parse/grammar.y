# The script language's grammar. tools/parsegen.py turns it into the LALR(1)
# tables of compiler/parse/parse.cpp (build/generated/parse_tables.h).
#
# Format: '#' starts a comment outside action code. Declarations come first,
# then "%%" and the rules. Each rule is "N lhs : symbols... [%prec T]
# [{ action }]", numbered from 1 in order; the number is checked, and it is
# the rule number the driver and the actions use. Earlier rules win
# reduce/reduce conflicts, so the order matters. An action is C++ run with
# `$$` (the rule's value, preset to the first right-side value) and `$n` (the
# n-th right-side value), all PARSE_VALUE cells. A rule without an action
# keeps the preset value. The comment above a rule says what it builds.

# Terminals with their token numbers. End of input (0), the error token and
# the illegal symbol are implicit.
%token TK_BAREWORD 258
%token TK_LABEL 259
%token TK_RESERVED 260
%token TK_OPEN 261
%token TK_SELECT 262
%token TK_LOOP_EXIT 263
%token TK_RANGE 264
%token TK_USING 265
%token TK_FORMAT 266
%token TK_DO 267
%token TK_SHIFT 268
%token TK_PUSH_LIKE 269
%token TK_POP 270
%token TK_LVALUE_FN 271
%token TK_WHILE 272
%token TK_UNTIL 273
%token TK_IF 274
%token TK_UNLESS 275
%token TK_ELSE 276
%token TK_ELSIF 277
%token TK_CONTINUE 278
%token TK_SPLIT 279
%token TK_SPRINTF 280
%token TK_FOR 281
%token TK_HANDLE_OPT 282
%token TK_HANDLE_ARG1 283
%token TK_HANDLE_ARG2 284
%token TK_HANDLE_ARG3 285
%token TK_TWO_HANDLES 286
%token TK_SOCKETPAIR 287
%token TK_FN_NOARG 288
%token TK_FN_ONEARG 289
%token TK_FN_TWOARG 290
%token TK_FN_POSITION 291
%token TK_FN_THREEARG 292
%token TK_FN_FOURARG 293
%token TK_FN_FIVEARG 294
%token TK_HASH_FN 295
%token TK_DBMOPEN 296
%token TK_FN_LIST_LEAD 297
%token TK_SUB 298
%token TK_FILE_TEST 299
%token TK_LOCAL 300
%token TK_DELETE 301
%token TK_RELATIONAL 302
%token TK_EQUALITY 303
%token TK_MULTIPLICATIVE 304
%token TK_ADDITIVE 305
%token TK_PACKAGE 306
%token TK_CALL_AMPER 307
%token TK_FORMAT_BODY 308
%token TK_SCALAR 309
%token TK_LAST_INDEX 310
%token TK_ARRAY 311
%token TK_HASH 312
%token TK_GLOB_NAME 313
%token TK_SUBSTITUTE 314
%token TK_MATCH 315
%token TK_TERM 316
%token TK_TRANSLATE 317
%token TK_LIST_OP 318
%token TK_OR 319
%token TK_AND 320
%token TK_UNARY_NAMED 321
%token TK_SHIFT_LEFT 322
%token TK_SHIFT_RIGHT 323
%token TK_BIND 324
%token TK_BIND_NOT 325
%token TK_UNARY_PREC 326
%token TK_POWER 327
%token TK_INCREMENT 328
%token TK_DECREMENT 329

# Single characters that stand for themselves. Infix + and - arrive as
# TK_ADDITIVE; the characters are the unary forms.
%char '{' '}' '(' ')' '[' ']' ';' ',' '=' '?' ':' '|' '^' '&' '!' '~' '-' '+'

# Precedence, lowest first.
%left ','
%right '='
%right '?' ':'
%nonassoc TK_RANGE
%left TK_OR
%left TK_AND
%left '|' '^'
%left '&'
%nonassoc TK_EQUALITY
%nonassoc TK_RELATIONAL
%nonassoc TK_UNARY_NAMED TK_FILE_TEST TK_DO
%left TK_SHIFT_LEFT TK_SHIFT_RIGHT
%left TK_ADDITIVE
%left TK_MULTIPLICATIVE
%left TK_BIND TK_BIND_NOT
%right '!' '~' TK_UNARY_PREC
%right TK_POWER
%nonassoc TK_LVALUE_FN
%nonassoc TK_INCREMENT TK_DECREMENT
%left '('

%nonterminal program program_start compound_body else_part braced_block
%nonterminal block_start statement_list statement simple_statement
%nonterminal if_statement loop_statement opt_simple_statement opt_expr
%nonterminal opt_label declaration format_declaration subroutine_declaration
%nonterminal package_declaration list_tail expression next_argument
%nonterminal single_expr term list_operation handle array_name hash_name
%nonterminal close_paren bareword

# Rule 1's left side is program_start, but the whole script is a program.
%start program

# Conflicts no precedence settles: shift wins shift/reduce, the earlier rule
# wins reduce/reduce. A change in either count fails the build.
%expect 27
%expect-rr 59

%%

# --- Program, blocks and statements ---

1 program_start :
    { lex_expect = EXPECT_STATEMENT; }

# cmd_optimize_block($2) into the eval root inside an eval, else the main root
2 program : program_start statement_list
    { gram_program($2.cmd); }

3 compound_body : braced_block TK_CONTINUE braced_block
    { $$.pair.first = $1.cmd; $$.pair.second = $3.cmd; }
4 compound_body : braced_block else_part
    { $$.pair.first = $1.cmd; $$.pair.second = $2.cmd; }

5 else_part :
    { $$.cmd = nullptr; }
6 else_part : TK_ELSE braced_block
    { $$ = $2; }
# statement_start_line := $1; cmd_new_compound(ELSIF, hook on, $3, $5 pair)
7 else_part : TK_ELSIF '(' expression ')' compound_body
    { statement_start_line = static_cast<uint16_t>($1.ival); $$.cmd = cmd_new_compound(CT_ELSIF, 1, $3.expr, $5.pair.first, $5.pair.second); }

# cmd_optimize_block($3)
8 braced_block : '{' block_start statement_list '}'
    { $$.cmd = gram_block_end($1.ival, $2.ival, $3.cmd); }

9 block_start :
    { $$.ival = gram_block_start(); }

10 statement_list :
    { $$.cmd = nullptr; }
# cmd_append($1, $2)
11 statement_list : statement_list statement
    { $$.cmd = cmd_append($1.cmd, $2.cmd); }

12 statement : declaration
    { $$.cmd = nullptr; }
# cmd_set_label($1, $2)
13 statement : opt_label if_statement
    { $$.cmd = cmd_set_label($1.text, $2.cmd); }
14 statement : loop_statement
# with a label, an empty statement cmd_new_simple(EXPR_CMD, none,
# none, none) given the label
15 statement : opt_label ';'
    { $$.cmd = gram_empty_statement($1.text); }
# cmd_set_label($1, $2)
16 statement : opt_label simple_statement ';'
    { $$.cmd = cmd_set_label($1.text, $2.cmd); lex_expect = EXPECT_STATEMENT; }

17 simple_statement : error
    { $$.cmd = nullptr; }
# cmd_new_simple(EXPR_CMD, none, $1 as condition, none)
18 simple_statement : expression
    { $$.cmd = cmd_new_simple(CT_EXPR_CMD, nullptr, $1.expr, nullptr); }
# cmd_if_modifier(cmd_new_simple(EXPR_CMD, none, none, $1), $3)
19 simple_statement : expression TK_IF expression
    { $$.cmd = cmd_if_modifier(cmd_new_simple(CT_EXPR_CMD, nullptr, nullptr, $1.expr), $3.expr); }
# as 19, cmd_invert_cond first
20 simple_statement : expression TK_UNLESS expression
    { $$.cmd = cmd_if_modifier(cmd_invert_cond(cmd_new_simple(CT_EXPR_CMD, nullptr, nullptr, $1.expr)), $3.expr); }
# cmd_while_modifier(cmd_new_simple(EXPR_CMD, none, none, $1), $3)
21 simple_statement : expression TK_WHILE expression
    { $$.cmd = cmd_while_modifier(cmd_new_simple(CT_EXPR_CMD, nullptr, nullptr, $1.expr), $3.expr); }
# as 21, cmd_invert_cond first
22 simple_statement : expression TK_UNTIL expression
    { $$.cmd = cmd_while_modifier(cmd_invert_cond(cmd_new_simple(CT_EXPR_CMD, nullptr, nullptr, $1.expr)), $3.expr); }

# statement_start_line := $1; cmd_new_if(IF, $3, $5 pair)
23 if_statement : TK_IF '(' expression ')' compound_body
    { $$.cmd = gram_if($1.ival, false, $3.expr, $5.pair.first, $5.pair.second); }
# as 23, then cmd_invert_cond
24 if_statement : TK_UNLESS '(' expression ')' compound_body
    { $$.cmd = gram_if($1.ival, true, $3.expr, $5.pair.first, $5.pair.second); }
# statement_start_line := $1; cmd_new_if(IF, expr_new_block_item($2), $3 pair)
25 if_statement : TK_IF braced_block compound_body
    { $$.cmd = gram_if($1.ival, false, expr_new_block_item($2.cmd), $3.pair.first, $3.pair.second); }
# as 25, then cmd_invert_cond
26 if_statement : TK_UNLESS braced_block compound_body
    { $$.cmd = gram_if($1.ival, true, expr_new_block_item($2.cmd), $3.pair.first, $3.pair.second); }

# statement_start_line := $2; cmd_new_compound(WHILE, hook on, $4, $6 pair),
# cmd_set_label($1, ...), cmd_finish_loop
27 loop_statement : opt_label TK_WHILE '(' opt_expr ')' compound_body
    { $$.cmd = gram_loop($1.text, $2.ival, false, $4.expr, $6.pair.first, $6.pair.second); }
# as 27, cmd_invert_cond after cmd_new_compound
28 loop_statement : opt_label TK_UNTIL '(' expression ')' compound_body
    { $$.cmd = gram_loop($1.text, $2.ival, true, $4.expr, $6.pair.first, $6.pair.second); }
# as 27 with condition expr_new_block_item($3), body $4
29 loop_statement : opt_label TK_WHILE braced_block compound_body
    { $$.cmd = gram_loop($1.text, $2.ival, false, expr_new_block_item($3.cmd), $4.pair.first, $4.pair.second); }
# as 29, cmd_invert_cond after cmd_new_compound
30 loop_statement : opt_label TK_UNTIL braced_block compound_body
    { $$.cmd = gram_loop($1.text, $2.ival, true, expr_new_block_item($3.cmd), $4.pair.first, $4.pair.second); }
# foreach over $5 with loop variable $3 (an ARRAY node directly, else
# through a generated _GEN_%d array assigned in a statement before the loop)
31 loop_statement : opt_label TK_FOR TK_SCALAR '(' expression close_paren compound_body
    { $$.cmd = gram_foreach($1.text, $2.ival, $3.stab, $5.expr, $7.pair.first, $7.pair.second); }
# as 31 with the _ symbol as loop variable, list $4, body $6
32 loop_statement : opt_label TK_FOR '(' expression close_paren compound_body
    { $$.cmd = gram_foreach($1.text, $2.ival, expr_underscore(), $4.expr, $6.pair.first, $6.pair.second); }
# statement_start_line := $2; loop = cmd_new_compound(WHILE, hook on, $6,
# $10 body, $8 continue part), labelled, cmd_finish_loop; cmd_append($4, loop)
33 loop_statement : opt_label TK_FOR '(' opt_simple_statement ';' opt_expr ';' opt_simple_statement ')' braced_block
    { $$.cmd = gram_for($1.text, $2.ival, $4.cmd, $6.expr, $8.cmd, $10.cmd); }
# cmd_set_label($1, cmd_new_compound(BLOCK, hook on, none, $2 pair))
34 loop_statement : opt_label compound_body
    { $$.cmd = cmd_set_label($1.text, cmd_new_compound(CT_BLOCK, 1, nullptr, $2.pair.first, $2.pair.second)); }

35 opt_simple_statement :
    { $$.cmd = nullptr; }
36 opt_simple_statement : simple_statement

# the literal 1, made by the term scanner from the text "1"
37 opt_expr :
    { $$.expr = expr_new_item(A_LITERAL, str_from_number(1)); }
38 opt_expr : expression

39 opt_label :
    { $$.text = nullptr; }
40 opt_label : TK_LABEL

41 declaration : format_declaration
42 declaration : subroutine_declaration
43 declaration : package_declaration

# format_replace(STDOUT for "stdout", STDERR for "stderr", else symbol $2, $4)
44 format_declaration : TK_FORMAT TK_BAREWORD '=' TK_FORMAT_BODY
    { gram_format($2.text, $4.fmt); }
# format_replace(STDOUT, $3)
45 format_declaration : TK_FORMAT '=' TK_FORMAT_BODY
    { gram_format(nullptr, $3.fmt); }
# cmd_define_sub($2, $3) first (it takes the name text over)
46 subroutine_declaration : TK_SUB TK_BAREWORD braced_block
    { gram_sub($2.text, $3.cmd, $1.ival); }
# first save_pointer on the current package and save_scalar on its
# name STR, the name := $2; the symbol "'_NAME" (created) gets htab_create(0)
# in an empty hash slot; that table becomes the current package, named NAME
# when it has no name, its coefficient count 0
47 package_declaration : TK_PACKAGE TK_BAREWORD ';'
    { gram_package($2.text); }

# --- Expressions ---

48 list_tail : ',' expression
    { $$ = $2; }
# COMMA($1, $3)
49 expression : expression ',' single_expr
    { $$.expr = expr_new_op(O_COMMA, 2, $1.expr, $3.expr, nullptr); }
50 expression : single_expr
51 next_argument : ',' single_expr
    { $$ = $2; }

# expr_to_lvalue(ASSIGN(expr_wrap_list($1), $3)), a local(...) left side
# turned into an ITEM, a LIST right side wrapped
52 single_expr : single_expr '=' single_expr
    { $$.expr = gram_assign($1.expr, $3.expr); }
# expr_to_lvalue(POW($1, $4))
53 single_expr : single_expr TK_POWER '=' single_expr
    { $$.expr = expr_to_lvalue(expr_new_op(O_POW, 2, $1.expr, $4.expr, nullptr)); }
# expr_to_lvalue(OP($1, $4)), OP = $2
54 single_expr : single_expr TK_MULTIPLICATIVE '=' single_expr
    { $$.expr = expr_to_lvalue(expr_new_op(static_cast<uint16_t>($2.ival), 2, $1.expr, $4.expr, nullptr)); }
# expr_append_read(expr_to_lvalue(OP($1, $4))), OP = $2
55 single_expr : single_expr TK_ADDITIVE '=' single_expr
    { $$.expr = expr_append_read(expr_to_lvalue(expr_new_op(static_cast<uint16_t>($2.ival), 2, $1.expr, $4.expr, nullptr))); }
# expr_to_lvalue(LEFT_SHIFT / RIGHT_SHIFT / BIT_AND / XOR / BIT_OR ($1, $4))
56 single_expr : single_expr TK_SHIFT_LEFT '=' single_expr
    { $$.expr = expr_to_lvalue(expr_new_op(O_LEFT_SHIFT, 2, $1.expr, $4.expr, nullptr)); }
57 single_expr : single_expr TK_SHIFT_RIGHT '=' single_expr
    { $$.expr = expr_to_lvalue(expr_new_op(O_RIGHT_SHIFT, 2, $1.expr, $4.expr, nullptr)); }
58 single_expr : single_expr '&' '=' single_expr
    { $$.expr = expr_to_lvalue(expr_new_op(O_BIT_AND, 2, $1.expr, $4.expr, nullptr)); }
59 single_expr : single_expr '^' '=' single_expr
    { $$.expr = expr_to_lvalue(expr_new_op(O_XOR, 2, $1.expr, $4.expr, nullptr)); }
60 single_expr : single_expr '|' '=' single_expr
    { $$.expr = expr_to_lvalue(expr_new_op(O_BIT_OR, 2, $1.expr, $4.expr, nullptr)); }
# POW($1, $3)
61 single_expr : single_expr TK_POWER single_expr
    { $$.expr = expr_new_op(O_POW, 2, $1.expr, $3.expr, nullptr); }
# OP($1, $3), OP = $2; REPEAT wraps $1 as a list and keeps its list flag
# only for a LIST node
62 single_expr : single_expr TK_MULTIPLICATIVE single_expr
    { $$.expr = gram_binary($2.ival, $1.expr, $3.expr); }
# OP($1, $3), OP = $2
63 single_expr : single_expr TK_ADDITIVE single_expr
    { $$.expr = expr_new_op(static_cast<uint16_t>($2.ival), 2, $1.expr, $3.expr, nullptr); }
# LEFT_SHIFT / RIGHT_SHIFT ($1, $3)
64 single_expr : single_expr TK_SHIFT_LEFT single_expr
    { $$.expr = expr_new_op(O_LEFT_SHIFT, 2, $1.expr, $3.expr, nullptr); }
65 single_expr : single_expr TK_SHIFT_RIGHT single_expr
    { $$.expr = expr_new_op(O_RIGHT_SHIFT, 2, $1.expr, $3.expr, nullptr); }
# OP($1, $3), OP = $2
66 single_expr : single_expr TK_RELATIONAL single_expr
    { $$.expr = expr_new_op(static_cast<uint16_t>($2.ival), 2, $1.expr, $3.expr, nullptr); }
67 single_expr : single_expr TK_EQUALITY single_expr
    { $$.expr = expr_new_op(static_cast<uint16_t>($2.ival), 2, $1.expr, $3.expr, nullptr); }
# BIT_AND / XOR / BIT_OR ($1, $3)
68 single_expr : single_expr '&' single_expr
    { $$.expr = expr_new_op(O_BIT_AND, 2, $1.expr, $3.expr, nullptr); }
69 single_expr : single_expr '^' single_expr
    { $$.expr = expr_new_op(O_XOR, 2, $1.expr, $3.expr, nullptr); }
70 single_expr : single_expr '|' single_expr
    { $$.expr = expr_new_op(O_BIT_OR, 2, $1.expr, $3.expr, nullptr); }
# FLIP_OR_RANGE($1, $3, none, none), header flags |= $2
71 single_expr : single_expr TK_RANGE single_expr
    { $$.expr = gram_range($1.expr, $3.expr, $2.ival); }
# AND / OR ($1, $3)
72 single_expr : single_expr TK_AND single_expr
    { $$.expr = expr_new_op(O_AND, 2, $1.expr, $3.expr, nullptr); }
73 single_expr : single_expr TK_OR single_expr
    { $$.expr = expr_new_op(O_OR, 2, $1.expr, $3.expr, nullptr); }
# COND_EXPR($1, $3, $5)
74 single_expr : single_expr '?' single_expr ':' single_expr
    { $$.expr = expr_new_op(O_COND_EXPR, 3, $1.expr, $3.expr, $5.expr); }
# expr_bind_pattern(MATCH / NMATCH, $1, $3)
75 single_expr : single_expr TK_BIND single_expr
    { $$.expr = expr_bind_pattern(O_MATCH, $1.expr, $3.expr); }
76 single_expr : single_expr TK_BIND_NOT single_expr
    { $$.expr = expr_bind_pattern(O_NMATCH, $1.expr, $3.expr); }
77 single_expr : term

# --- Terms ---

# NEGATE($2)
78 term : '-' term %prec TK_UNARY_PREC
    { $$.expr = expr_new_op(O_NEGATE, 1, $2.expr, nullptr, nullptr); }
79 term : '+' term %prec TK_UNARY_PREC
    { $$ = $2; }
# NOT($2) / COMPLEMENT($2)
80 term : '!' term
    { $$.expr = expr_new_op(O_NOT, 1, $2.expr, nullptr, nullptr); }
81 term : '~' term
    { $$.expr = expr_new_op(O_COMPLEMENT, 1, $2.expr, nullptr, nullptr); }
# expr_to_lvalue(ITEM(operand)) with the operand flags of the step
82 term : term TK_INCREMENT
    { $$.expr = gram_step($1.expr, AF_POST | AF_INC); }
83 term : term TK_DECREMENT
    { $$.expr = gram_step($1.expr, AF_POST); }
84 term : TK_INCREMENT term
    { $$.expr = gram_step($2.expr, AF_PRE | AF_INC); }
85 term : TK_DECREMENT term
    { $$.expr = gram_step($2.expr, AF_PRE); }
# operand-mode word := 0; OP(ITEM(A_STAB, symbol $2))
86 term : TK_FILE_TEST TK_BAREWORD
    { $$.expr = gram_file_test($1.ival, nullptr, $2.text); }
# operand-mode word := 1; OP($2)
87 term : TK_FILE_TEST single_expr
    { $$.expr = gram_file_test($1.ival, $2.expr, nullptr); }
# -t tests STDIN (mode word 0), the others $_ (mode word 1)
88 term : TK_FILE_TEST
    { $$.expr = gram_file_test($1.ival, nullptr, nullptr); }
# expr_to_lvalue(expr_mark_local(ASSIGN(expr_mark_local(expr_wrap_list(expr_new_list($3))))))
89 term : TK_LOCAL '(' expression close_paren
    { $$.expr = gram_local($3.expr); }
# expr_new_list($2)
90 term : '(' expression close_paren
    { $$.expr = expr_new_list($2.expr); }
# expr_new_list(none)
91 term : '(' ')'
    { $$.expr = expr_new_list(nullptr); }
# DOFILE($2, none); start-up creates every standard variable
92 term : TK_DO single_expr
    { $$.expr = gram_dofile($2.expr); }
# expr_new_block_item($2)
93 term : TK_DO braced_block
    { $$.expr = expr_new_block_item($2.cmd); }
# ITEM(A_STAB, $1); after a list operator $x++ increments $x
94 term : TK_SCALAR %prec '('
    { $$.expr = expr_new_item(A_STAB, $1.stab); }
# ITEM(A_STAR, $1)
95 term : TK_GLOB_NAME
    { $$.expr = expr_new_item(A_STAR, $1.stab); }
# AELEM(ITEM(A_STAB, $1 with array), $3)
96 term : TK_SCALAR '[' expression ']'
    { $$.expr = expr_new_op(O_AELEM, 2, expr_new_item(A_STAB, sym_ensure_array($1.stab)), $3.expr, nullptr); }
# HASH(ITEM(A_STAB, $1))
97 term : TK_HASH
    { $$.expr = expr_new_op(O_HASH, 1, expr_new_item(A_STAB, $1.stab), nullptr, nullptr); }
# ARRAY(ITEM(A_STAB, $1))
98 term : TK_ARRAY
    { $$.expr = expr_new_op(O_ARRAY, 1, expr_new_item(A_STAB, $1.stab), nullptr, nullptr); }
# HELEM(ITEM(A_STAB, $1 with hash), expr_join_subscript($3))
99 term : TK_SCALAR '{' expression ';' '}'
    { $$.expr = expr_new_op(O_HELEM, 2, expr_new_item(A_STAB, sym_ensure_hash($1.stab)), expr_join_subscript($3.expr), nullptr); lex_expect = EXPECT_OPERATOR; }
# LSLICE(none, list($5), list($2))
100 term : '(' expression close_paren '[' expression ']'
    { $$.expr = expr_new_op(O_LSLICE, 3, nullptr, expr_wrap_list(expr_new_list($5.expr)), expr_wrap_list(expr_new_list($2.expr))); }
# LSLICE(none, list($4), none)
101 term : '(' ')' '[' expression ']'
    { $$.expr = expr_new_op(O_LSLICE, 3, nullptr, expr_wrap_list(expr_new_list($4.expr)), nullptr); }
# ASLICE(ITEM(A_STAB, $1 with array), list($3))
102 term : TK_ARRAY '[' expression ']'
    { $$.expr = expr_new_op(O_ASLICE, 2, expr_new_item(A_STAB, sym_ensure_array($1.stab)), expr_wrap_list(expr_new_list($3.expr)), nullptr); }
# HSLICE(ITEM(A_STAB, $1 with hash), list($3))
103 term : TK_ARRAY '{' expression ';' '}'
    { $$.expr = expr_new_op(O_HSLICE, 2, expr_new_item(A_STAB, sym_ensure_hash($1.stab)), expr_wrap_list(expr_new_list($3.expr)), nullptr); lex_expect = EXPECT_OPERATOR; }
# DELETE(ITEM(A_STAB, $2 with hash), expr_join_subscript($4)),
# with $3 and $5 in rule 105
104 term : TK_DELETE TK_SCALAR '{' expression ';' '}'
    { $$.expr = expr_new_op(O_DELETE, 2, expr_new_item(A_STAB, sym_ensure_hash($2.stab)), expr_join_subscript($4.expr), nullptr); lex_expect = EXPECT_OPERATOR; }
105 term : TK_DELETE '(' TK_SCALAR '{' expression ';' '}' ')'
    { $$.expr = expr_new_op(O_DELETE, 2, expr_new_item(A_STAB, sym_ensure_hash($3.stab)), expr_join_subscript($5.expr), nullptr); lex_expect = EXPECT_OPERATOR; }
# ITEM(A_ARYLEN, $1)
106 term : TK_LAST_INDEX
    { $$.expr = expr_new_item(A_ARYLEN, $1.stab); }
107 term : TK_TERM
108 term : TK_MATCH
109 term : TK_SUBSTITUTE
110 term : TK_TRANSLATE
# SUBR (DBSUBR under -d) of the name or scalar with expr_new_list of the
# arguments, or none without parentheses; flag 0x20 for the do forms
111 term : TK_DO TK_BAREWORD '(' expression close_paren
    { $$.expr = gram_call_name($2.text, true, $4.expr, true); }
112 term : TK_CALL_AMPER TK_BAREWORD '(' expression close_paren
    { $$.expr = gram_call_name($2.text, true, $4.expr, false); }
113 term : TK_DO TK_BAREWORD '(' ')'
    { $$.expr = gram_call_name($2.text, true, nullptr, true); }
114 term : TK_CALL_AMPER TK_BAREWORD '(' ')'
    { $$.expr = gram_call_name($2.text, true, nullptr, false); }
115 term : TK_CALL_AMPER TK_BAREWORD
    { $$.expr = gram_call_name($2.text, false, nullptr, false); }
116 term : TK_DO TK_SCALAR '(' expression close_paren
    { $$.expr = gram_call(expr_new_item(A_STAB, $2.stab), true, $4.expr, true); }
117 term : TK_CALL_AMPER TK_SCALAR '(' expression close_paren
    { $$.expr = gram_call(expr_new_item(A_STAB, $2.stab), true, $4.expr, false); }
118 term : TK_DO TK_SCALAR '(' ')'
    { $$.expr = gram_call(expr_new_item(A_STAB, $2.stab), true, nullptr, true); }
119 term : TK_CALL_AMPER TK_SCALAR '(' ')'
    { $$.expr = gram_call(expr_new_item(A_STAB, $2.stab), true, nullptr, false); }
120 term : TK_CALL_AMPER TK_SCALAR
    { $$.expr = gram_call(expr_new_item(A_STAB, $2.stab), false, nullptr, false); }
# OP with no operand / OP(expr_new_literal($2))
121 term : TK_LOOP_EXIT
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 0, nullptr, nullptr, nullptr); }
122 term : TK_LOOP_EXIT TK_BAREWORD
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 1, expr_new_literal($2.text), nullptr, nullptr); }
# OP / OP(expr_new_block_item($2)) / OP($2)
123 term : TK_UNARY_NAMED
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 0, nullptr, nullptr, nullptr); }
124 term : TK_UNARY_NAMED braced_block
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 1, expr_new_block_item($2.cmd), nullptr, nullptr); }
125 term : TK_UNARY_NAMED single_expr
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 1, $2.expr, nullptr, nullptr); }
# SELECT / SELECT(ITEM(A_WORD, symbol $2)) / SELECT($3) / SSELECT($3, $4, $5, $6)
126 term : TK_SELECT
    { $$.expr = expr_new_op(O_SELECT, 0, nullptr, nullptr, nullptr); }
127 term : TK_SELECT TK_BAREWORD
    { $$.expr = expr_new_op(O_SELECT, 1, gram_word($2.text), nullptr, nullptr); }
128 term : TK_SELECT '(' handle ')'
    { $$.expr = expr_new_op(O_SELECT, 1, $3.expr, nullptr, nullptr); }
129 term : TK_SELECT '(' single_expr next_argument next_argument next_argument ')'
    { $$.expr = gram_op4(O_SSELECT, $3.expr, $4.expr, $5.expr, $6.expr); }
# OPEN(ITEM(A_WORD, symbol NAME), ITEM(A_STAB, symbol NAME)) / OPEN($3, $4)
130 term : TK_OPEN TK_BAREWORD
    { STAB *s = gram_symbol($2.text, 1); $$.expr = expr_new_op(O_OPEN, 2, expr_new_item(A_WORD, s), expr_new_item(A_STAB, s), nullptr); }
131 term : TK_OPEN '(' TK_BAREWORD ')'
    { STAB *s = gram_symbol($3.text, 1); $$.expr = expr_new_op(O_OPEN, 2, expr_new_item(A_WORD, s), expr_new_item(A_STAB, s), nullptr); }
132 term : TK_OPEN '(' handle list_tail ')'
    { $$.expr = expr_new_op(O_OPEN, 2, $3.expr, $4.expr, nullptr); }
# OP($3) / OP(ITEM(A_WORD, symbol $2)) / OP(ITEM(A_STAB, $2)) /
# OP(ITEM(A_WORD, no symbol)) / OP
133 term : TK_HANDLE_OPT '(' handle ')'
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 1, $3.expr, nullptr, nullptr); }
134 term : TK_HANDLE_OPT TK_BAREWORD
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 1, gram_word($2.text), nullptr, nullptr); }
135 term : TK_HANDLE_OPT TK_SCALAR
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 1, expr_new_item(A_STAB, $2.stab), nullptr, nullptr); }
136 term : TK_HANDLE_OPT '(' ')'
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 1, gram_word(nullptr), nullptr, nullptr); }
137 term : TK_HANDLE_OPT
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 0, nullptr, nullptr, nullptr); }
# OP($3, $4) / OP($3, $4, expr_new_list($5)) / OP($3, $5) / OP($3, $4, $5, $6)
# / OP($3, $5, $6, $7, $8)
138 term : TK_HANDLE_ARG1 '(' handle list_tail ')'
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 2, $3.expr, $4.expr, nullptr); }
139 term : TK_HANDLE_ARG2 '(' handle next_argument list_tail ')'
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 3, $3.expr, $4.expr, expr_new_list($5.expr)); }
140 term : TK_TWO_HANDLES '(' handle ',' handle ')'
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 2, $3.expr, $5.expr, nullptr); }
141 term : TK_HANDLE_ARG3 '(' handle next_argument next_argument list_tail ')'
    { $$.expr = gram_op4(static_cast<uint16_t>($1.ival), $3.expr, $4.expr, $5.expr, $6.expr); }
142 term : TK_SOCKETPAIR '(' handle ',' handle next_argument next_argument list_tail ')'
    { $$.expr = gram_op5(static_cast<uint16_t>($1.ival), $3.expr, $5.expr, $6.expr, $7.expr, $8.expr); }
# OP($3, expr_new_list($5))
143 term : TK_PUSH_LIKE '(' array_name ',' expression close_paren
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 2, $3.expr, expr_new_list($5.expr), nullptr); }
# POP / SHIFT of the array
144 term : TK_POP array_name
    { $$.expr = expr_new_op(O_POP, 1, $2.expr, nullptr, nullptr); }
145 term : TK_POP '(' array_name ')'
    { $$.expr = expr_new_op(O_POP, 1, $3.expr, nullptr, nullptr); }
146 term : TK_SHIFT array_name
    { $$.expr = expr_new_op(O_SHIFT, 1, $2.expr, nullptr, nullptr); }
147 term : TK_SHIFT '(' array_name ')'
    { $$.expr = expr_new_op(O_SHIFT, 1, $3.expr, nullptr, nullptr); }
# SHIFT of @_ inside a subroutine body, else of @ARGV
148 term : TK_SHIFT
    { $$.expr = gram_shift_default(); }
# split $_ on /\s+/, scanned by scanpat from that constant text
149 term : TK_SPLIT
    { $$.expr = gram_split_default(); }
# expr_bind_pattern(MATCH, $4 or $_, expr_new_split(_, $3, $5 or none))
150 term : TK_SPLIT '(' single_expr next_argument next_argument ')'
    { $$.expr = expr_bind_pattern(O_MATCH, $4.expr, expr_new_split(expr_underscore(), $3.expr, $5.expr)); }
151 term : TK_SPLIT '(' single_expr next_argument ')'
    { $$.expr = expr_bind_pattern(O_MATCH, $4.expr, expr_new_split(expr_underscore(), $3.expr, nullptr)); }
152 term : TK_SPLIT '(' single_expr ')'
    { $$.expr = expr_bind_pattern(O_MATCH, expr_new_item(A_STAB, expr_underscore()), expr_new_split(expr_underscore(), $3.expr, nullptr)); }
# OP($3, expr_wrap_list(expr_new_list($4)))
153 term : TK_FN_LIST_LEAD '(' single_expr list_tail ')'
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 2, $3.expr, expr_wrap_list(expr_new_list($4.expr)), nullptr); }
# OP(expr_new_list($3))
154 term : TK_SPRINTF '(' expression close_paren
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 1, expr_new_list($3.expr), nullptr, nullptr); }
# expr_to_lvalue(OP(expr_defined_operand(OP, $2))) / of ITEM(A_STAB, _)
155 term : TK_LVALUE_FN single_expr
    { $$.expr = expr_to_lvalue(expr_new_op(static_cast<uint16_t>($1.ival), 1, expr_defined_operand(static_cast<uint16_t>($1.ival), $2.expr), nullptr, nullptr)); }
156 term : TK_LVALUE_FN
    { $$.expr = expr_to_lvalue(expr_new_op(static_cast<uint16_t>($1.ival), 1, expr_new_item(A_STAB, expr_underscore()), nullptr, nullptr)); }
# OP with no operand
157 term : TK_FN_NOARG
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 0, nullptr, nullptr, nullptr); }
158 term : TK_FN_NOARG '(' ')'
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 0, nullptr, nullptr, nullptr); }
159 term : TK_FN_ONEARG '(' ')'
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 0, nullptr, nullptr, nullptr); }
# OP($3)
160 term : TK_FN_ONEARG '(' expression ')'
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 1, $3.expr, nullptr, nullptr); }
# OP($3, $4) / OP($3, $4) / OP($3, $4, $5); an INDEX with a literal second
# operand gets its search table (bm_build) at once
161 term : TK_FN_TWOARG '(' single_expr list_tail ')'
    { $$.expr = gram_positional($1.ival, 2, $3.expr, $4.expr, nullptr); }
162 term : TK_FN_POSITION '(' single_expr next_argument ')'
    { $$.expr = gram_positional($1.ival, 2, $3.expr, $4.expr, nullptr); }
163 term : TK_FN_POSITION '(' single_expr next_argument list_tail ')'
    { $$.expr = gram_positional($1.ival, 3, $3.expr, $4.expr, $5.expr); }
# OP($3, $4, $5) / OP($3, $4, $5, $6) / OP($3, $4, $5, $6, $7)
164 term : TK_FN_THREEARG '(' single_expr next_argument list_tail ')'
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 3, $3.expr, $4.expr, $5.expr); }
165 term : TK_FN_FOURARG '(' single_expr next_argument next_argument list_tail ')'
    { $$.expr = gram_op4(static_cast<uint16_t>($1.ival), $3.expr, $4.expr, $5.expr, $6.expr); }
166 term : TK_FN_FIVEARG '(' single_expr next_argument next_argument next_argument list_tail ')'
    { $$.expr = gram_op5(static_cast<uint16_t>($1.ival), $3.expr, $4.expr, $5.expr, $6.expr, $7.expr); }
# OP($3) / OP($2) / OP($3, $4, $5)
167 term : TK_HASH_FN '(' hash_name ')'
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 1, $3.expr, nullptr, nullptr); }
168 term : TK_HASH_FN hash_name
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 1, $2.expr, nullptr, nullptr); }
169 term : TK_DBMOPEN '(' hash_name next_argument list_tail ')'
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 3, $3.expr, $4.expr, $5.expr); }
170 term : bareword
171 term : list_operation

# OP(ITEM(A_WORD, handle or no symbol) or the block or ITEM(A_STAB, $2),
# $_ or expr_list_context(OP, expr_new_list(the list)))
172 list_operation : TK_LIST_OP
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 2, gram_word(nullptr), expr_new_item(A_STAB, expr_underscore()), nullptr); }
173 list_operation : TK_LIST_OP expression
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 2, gram_word(nullptr), expr_list_context(static_cast<uint16_t>($1.ival), expr_new_list($2.expr)), nullptr); }
174 list_operation : TK_LIST_OP TK_BAREWORD
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 2, gram_word($2.text), expr_new_item(A_STAB, expr_underscore()), nullptr); }
175 list_operation : TK_LIST_OP TK_BAREWORD expression
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 2, gram_word($2.text), expr_list_context(static_cast<uint16_t>($1.ival), expr_new_list($3.expr)), nullptr); }
176 list_operation : TK_LIST_OP TK_SCALAR expression
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 2, expr_new_item(A_STAB, $2.stab), expr_list_context(static_cast<uint16_t>($1.ival), expr_new_list($3.expr)), nullptr); }
177 list_operation : TK_LIST_OP braced_block expression
    { $$.expr = expr_new_op(static_cast<uint16_t>($1.ival), 2, expr_new_block_item($2.cmd), expr_list_context(static_cast<uint16_t>($1.ival), expr_new_list($3.expr)), nullptr); }

# ITEM(A_WORD, symbol $1)
178 handle : TK_BAREWORD
    { $$.expr = gram_word($1.text); }
179 handle : single_expr
# ITEM(A_WORD, symbol $1 with array) / ITEM(A_STAB, $1)
180 array_name : TK_BAREWORD
    { $$.expr = expr_new_item(A_WORD, sym_ensure_array(gram_symbol($1.text, 1))); }
181 array_name : TK_ARRAY
    { $$.expr = expr_new_item(A_STAB, $1.stab); }
# ITEM(A_WORD, symbol $1 with hash) / ITEM(A_STAB, $1)
182 hash_name : TK_BAREWORD
    { $$.expr = expr_new_item(A_WORD, sym_ensure_hash(gram_symbol($1.text, 1))); }
183 hash_name : TK_HASH
    { $$.expr = expr_new_item(A_STAB, $1.stab); }

184 close_paren : ',' ')'
185 close_paren : ')'

# an unfolded ITEM with a literal STR of the word; under -w a word of only
# lower-case letters warns that it may clash with a future reserved word
186 bareword : TK_BAREWORD
    { $$.expr = gram_bareword($1.text); }
