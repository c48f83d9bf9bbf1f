// Arithmetic expressions of the post templates and definition blocks: the
// operands are numbers, user variables and the job's value words; the
// operators are + - * / ^ with parentheses.
//
// Standard arithmetic: ^ (power, right to left) binds closer than * and /,
// which bind closer than + and -; operators of one level group from left to
// right.  ^ is a power for integers and reals alike.  A sign is allowed
// only at the very start (after opening parentheses): -5+2, -(2+3).
#pragma once

#include "plugins/kovrin/symtab.h"

// Each of the evaluator's stacks (postfix sequence, operators, values)
// holds at most this many entries; an expression that needs more fails.
constexpr int kExprStackSize = 80;

// Evaluates the expression text into *out (kind 1 integer or 2 real) and
// returns 1; an empty text is the integer 0.  Returns 0 and leaves *out as
// it is when the expression is malformed, divides by zero, names an unknown
// word or a text, or has no finite result.  A value word without a value
// shows "can't get value '...'" and counts as 0.
int eval_expression(const char* text, POST_VALUE* out);
