// Typed numbers and points: what the operator types on the prompt line in
// place of a click.
//
// A number is an arithmetic expression of decimal numbers, the operators
// + - * / ^ and parentheses.  All operators are left-associative ("2^3^2"
// is 64); "^" binds tighter than "*" and "/", which bind tighter than "+"
// and "-".  A sign is accepted only in front of the first operand of the
// whole expression ("-5", "-(2+3)", "(-2)^2"), never after an operator
// ("3*-2" is refused).  Juxtaposition is no multiplication: "2(3)" is 3.
// Blanks are not allowed.  The working queue and stacks hold 20 entries
// each; a longer expression is refused.
//
// A point is "x,y" (absolute), "@dx,dy" or "@dx" (relative to base_pt) or
// "@d<a" (polar from base_pt, a in degrees counter-clockwise from the
// positive x axis, -360..360); each coordinate is an expression and an
// empty one counts as 0.
//
// Neither entry point shows a message; callers react to the status.  The
// evaluator keeps its working storage in module state: user-interface
// thread only, not re-entrant.
#pragma once

// Evaluates an expression.  1 with *out set (an empty text gives 0.0), 0
// when the text is not a valid expression.
int calc_expression(const char* text, double* out);

// 1: *out is the value; -1: not a valid expression; 2: the text is empty,
// *out = 0.0.
int parse_number(const char* text, double* out);

// 1: *x and *y are the point; -1: not a valid point (the outputs are left
// unchanged).  A point with a coordinate that is not finite is not valid.
// The relative and polar forms read base_pt.
int parse_point(const char* text, double* x, double* y);

// A typed distance, radius, angle, scale or count as every prompt takes it:
// parse_number's value when the drawing can hold it.  1: *out is the
// value; 2: the text is empty, *out = 0.0; -1: the text is no number (a
// keyword, say: the command decides); -2: a number the drawing cannot hold,
// neither finite nor of a magnitude below kDrawingNumberMax: an expression
// such as "0/0", "5/0" or "9^999", or a number in exponent form such as
// "1e400" (at the start of the text).  Whatever reads a typed value refuses
// -2 with the beep and asks again: such a number would put shapes at no
// place, and the next open of the drawing would lose them.  *out is left
// alone for -1 and -2; out may be null.
int typed_value(const char* text, double* out);
