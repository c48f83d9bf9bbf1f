/* The machine I/O parameters: one serial link to a CNC controller or a tape
 * puncher (tape code, port and line settings, handshake and its control
 * codes, tape framing strings, punch options, numbering and delays).
 *
 * The record crosses the boundary of the I/O parameter library by address
 * (LoadIoParam copies all 900 bytes into the caller's record), so its
 * layout is fixed: 32-bit integers and byte strings only, no pointers, the
 * same on every platform.  Strings are NUL-terminated single-byte text
 * (Big5 where not ASCII).  The text file that stores the record is read and
 * written by outkit/ioparam.h. */
#ifndef MORVANE_IO_PARAM_H
#define MORVANE_IO_PARAM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { IO_PARAM_SIZE = 900, IO_PARAM_NAME = 260, IO_PARAM_TAPE = 80 };

typedef struct IO_PARAM {
    int32_t load_result;              /* last load: 0 read, 1 file not opened, 2 a value rejected */
    char work_file[IO_PARAM_NAME];    /* key 1: working file name */
    int32_t code_type;                /* 10: 0 ASCII, 1 EIA, 2 ISO, 3 ISO_CR */
    int32_t port_index;               /* 11: 0 = COM1 ... 15 = COM16 */
    int32_t baud_rate;                /* 12: bits per second */
    int32_t parity;                   /* 13: 0 none, 1 odd, 2 even */
    int32_t word_length;              /* 14: 7 or 8 */
    int32_t stop_bits;                /* 15: 1 or 2 */
    int32_t target;                   /* 16: 0 controller, 1 puncher, 2 else */
    int32_t handshake;                /* 17: 0 software, 1 hardware, 2 none */
    int32_t dc1_code;                 /* 50 */
    int32_t dc2_code;                 /* 51 */
    int32_t dc3_code;                 /* 52 */
    int32_t dc4_code;                 /* 53 */
    char tape_start[IO_PARAM_TAPE];   /* 20: tape strings */
    char tape_end[IO_PARAM_TAPE];     /* 21 */
    char punch_string[IO_PARAM_TAPE]; /* 22 */
    char default_ext[IO_PARAM_TAPE];  /* 23 */
    char reserved[176];               /* not used, not in the file */
    int32_t show_on_transmit;         /* 30 */
    int32_t show_on_receive;          /* 31 */
    int32_t eob_before;               /* 32 */
    int32_t punch_name;               /* 33 */
    int32_t add_sequence;             /* 34 */
    int32_t tv_check;                 /* 35 */
    int32_t receive_dc3_at_end;       /* 36 */
    int32_t check_cts;                /* 37 */
    int32_t check_dsr;                /* 38 */
    int32_t leader_blanks;            /* 40 */
    int32_t trailer_blanks;           /* 41 */
    int32_t punch_blanks;             /* 42 */
    int32_t sequence_step;            /* 43 */
    int32_t dc1_wait;                 /* 54: hundredths of a second */
    int32_t block_delay;              /* 55 */
    int32_t transmit_end_delay;       /* 56 */
    int32_t receive_end_delay;        /* 57 */
    int32_t omit_start_tx;            /* 60 */
    int32_t omit_end_tx;              /* 61 */
    int32_t write_start_rx;           /* 62 */
    int32_t write_end_rx;             /* 63 */
    int32_t omit_null_tx;             /* 64 */
    int32_t omit_null_rx;             /* 65 */
} IO_PARAM;

#ifdef __cplusplus
#define MV_IO_ASSERT(c, m) static_assert(c, m)
#else
#define MV_IO_ASSERT(c, m) _Static_assert(c, m)
#endif
MV_IO_ASSERT(offsetof(IO_PARAM, work_file) == 4, "work_file");
MV_IO_ASSERT(offsetof(IO_PARAM, code_type) == 264, "code_type");
MV_IO_ASSERT(offsetof(IO_PARAM, dc1_code) == 296, "dc1_code");
MV_IO_ASSERT(offsetof(IO_PARAM, tape_start) == 312, "tape_start");
MV_IO_ASSERT(offsetof(IO_PARAM, default_ext) == 552, "default_ext");
MV_IO_ASSERT(offsetof(IO_PARAM, reserved) == 632, "reserved");
MV_IO_ASSERT(offsetof(IO_PARAM, show_on_transmit) == 808, "show_on_transmit");
MV_IO_ASSERT(offsetof(IO_PARAM, sequence_step) == 856, "sequence_step");
MV_IO_ASSERT(offsetof(IO_PARAM, dc1_wait) == 860, "dc1_wait");
MV_IO_ASSERT(offsetof(IO_PARAM, omit_start_tx) == 876, "omit_start_tx");
MV_IO_ASSERT(offsetof(IO_PARAM, omit_null_rx) == 896, "omit_null_rx");
MV_IO_ASSERT(sizeof(IO_PARAM) == IO_PARAM_SIZE, "size");
#undef MV_IO_ASSERT

#ifdef __cplusplus
}
#endif

#endif
