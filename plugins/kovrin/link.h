// The NC output of a job: an NC program file, or the program sent live to a
// controller on a serial line.  Every NC line goes through put_nc_line.
//
// On the line each NC line ends in a CR and is answered by a reply line
// (ended by CR; a BEL is an error).  Short query commands beginning with
// "@" make the start-up exchange before the program, the flow control
// while it is sent and the final wait until the controller has worked off
// what it received.  On file output every query is answered at once with a
// fixed default reply, so the same job code runs without a controller and
// the file holds only the NC lines, each ended by CR LF.
//
// The line's settings come from the machine I/O parameter file
// "LUMEX.PRM" (read_lumex_prm).  Every wait of the link polls the
// operator's cancel (poll_cancel) and sleeps between polls; a cancel seen
// while sending or waiting lowers RTS and DTR.  The link's times and its
// clock can be replaced (tests).
#pragma once

#include <atomic>
#include <string>

// The subset of the I/O parameter file the post uses.
struct LINK_SETTINGS {
    int code_type = 2;     // 10: read, not used (a job sends plain text)
    int port = 1;          // 11: 0-15 = COM1-COM16
    int baud_index = 7;    // 12: index into baud_table (9600)
    int parity = 0;        // 13: 0 none, 1 odd, 2 even
    int data_bits = 8;     // 14
    int stop_bits = 1;     // 15
    int handshake = 0;     // 17: read, not used (a job runs without flow control)
    int show = 1;          // 30: read, not used
    int seq_step = 0;      // 43: sequence number step of the template word n
    int seq_start = 0;     // 44: first sequence number
    int dc1 = 17, dc2 = 18, dc3 = 147, dc4 = 20;  // 50-53: DC1 is XON, DC3 XOFF
    int dc1_wait = 1000;   // 54: hundredths, not used
    int line_delay = 0;    // 55: pause after every line, hundredths
    int end_delay = 0;     // 56: pause at the end of a linked job, hundredths

    // The port code of the link (100-115, COM1-COM16).
    int PortCode() const { return 100 + port; }
};

extern LINK_SETTINGS link_settings;

// Reads "LUMEX.PRM" (any letter case) of `folder` into link_settings, which
// start from their defaults: 0 read, 1 no such file, 2 a value was refused
// (it keeps its default) or a line was malformed (what came before it
// stands).
int read_lumex_prm(const std::string& folder);

// Output kinds.
enum : int { POST_OUT_FILE = 1, POST_OUT_LINK = 2 };

// Opens the output of a job: kind 1 the NC file (1, -1 when it cannot be
// made, 3 when the operator cancelled while a pipe waited for a reader); any other kind opens the link's serial port with the link
// settings (1, -2 when the port is not a serial port, a negative serial
// status when it cannot be opened, after a box with that status).  A new
// job starts with link_state -1 and no lines counted.
//
// An NC program is whole or not written: a regular file (or a path where
// none is yet) is written under a temporary name beside it and takes the
// target's place only when the job ends well; a device or a pipe gets its
// lines straight, as the link does.
int open_post_output(int kind, const char* path);
// Closes the output.  On the link, a job that ended well first waits until
// its output has left the port and pauses the end delay (key 56); then RTS
// and DTR are lowered and the port closed: 3 when the operator cancelled
// meanwhile, 1 (said) when the output could not leave.  A
// file output of a job that ended well is flushed, synced and renamed over
// its target; of any other job it is removed and the target keeps what it
// held.  -5 when writing, syncing or the rename failed, else 0.
int close_post_output(bool job_ok = false);

// What the last output opened got, for the job's message.
struct PostOutputReport {
    int kind = 0;                // POST_OUT_FILE, POST_OUT_LINK, 0 none opened
    bool straight = false;       // its lines went out as they came (a device, a pipe, the link)
    bool target_existed = false; // a file output's target was there before the job
    std::string target;          // a file output's target (links followed)
    long long lines = 0;         // NC lines handed to it (a device or a pipe: taken whole)
    // A file output's target is no longer what it was when the job began
    // (another program made, replaced or removed it meanwhile).
    bool target_changed = false;
    int error = 0;               // errno of the failure that ended the writing, 0 none
};
PostOutputReport post_output_report();
// Why the last output failed, in words (UTF-8): what the system said, read
// for the step that failed (making the file, writing, putting it in place).
std::string post_output_failure_reason();

// One NC line (without its line end): 0 sent, 1 link failure (after its
// box; a line that failed says so, with the lines sent), 3 cancelled, -5
// file write error.  The reply of the controller goes
// to `reply` (size bytes, always terminated; its length to *reply_len);
// both may be null.
int put_nc_line(const std::string& line, char* reply, int size, int* reply_len);
int put_nc_line(const std::string& line);

// The flow state of the link: -1 the program start has not been
// handshaken yet (lines are neither counted nor polled), 0 counting (the
// 70th counted line is followed by "@p251=64"), 1 an "@PR" query after
// each line, 2 no line goes before "@PR" reports 80 or less, -2 a query is
// running.  The job walk sets -1 at the program start record and 0 after
// link_handshake.
extern std::atomic<int> link_state;
extern std::atomic<int> link_line_count;

// Sends a query and reads its reply (on file output: copies the default
// reply, an empty text for null, and sends nothing).  0, or the result of
// put_nc_line.
int link_query(const char* command, char* reply, int size, int* reply_len, const char* default_reply);
// Reads one reply: 0 complete, 1 the controller sent BEL, 2 the buffer is
// full, 3 cancelled, -1 no reply within the reply time, -2 the line failed
// (the controller went away).
int link_read_reply(char* buf, int size, int* len);
// The start-up exchange: a pause; "@p260" every poll interval until it
// answers "0"; "@p262" must not answer "0"; "@SIZE" must answer 2000 or
// more; "@DEFROT2000", "@&1B0", "@OPEN ROT".  0 done, 1 a query failed or
// a check did not hold, 3 a cancel was seen between two "@p260" queries
// and everything after still went well.
int link_handshake();
// The wait at the end of a job, before the program-end section: "@p251=64"
// when the link still counts, then "@PR" every poll interval until it
// answers "0".  0, 1 a query failed, 3 cancelled.
int link_final_wait();
// One byte to the line: 0, 3 (RTS and DTR lowered) when cancelled, or 1
// when the line failed (after a box naming the port, the cause and the
// lines sent).
int link_put_char(int byte);
// Waits ms milliseconds: 0, or 3 (RTS and DTR lowered) when cancelled.
int link_delay(int ms);

// The link's times, in milliseconds.
struct LinkTimes {
    int reply_timeout = 10000;  // a reply not ended by then is a time-out
    int poll_interval = 1000;   // between two polls of a repeated query
    int startup_pause = 1500;   // before the start-up exchange
    int idle_sleep = 2;         // between two looks at the line or the cancel
};
// Replaces the times (null: the defaults).
void set_link_times(const LinkTimes* times);
const LinkTimes& link_times();

// The clock of the link's waits.
class LinkClock {
public:
    virtual ~LinkClock() = default;
    virtual long long NowMs();
    virtual void SleepMs(int ms);
};
// Installs a clock (null: the system's steady clock); returns the previous.
LinkClock* set_link_clock(LinkClock* clock);
