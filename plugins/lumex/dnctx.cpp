#include "plugins/lumex/dnctx.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>

#include "outkit/ioparam.h"
#include "outkit/serial.h"
#include "plugins/lumex/dnccode.h"

int64_t DncClock::now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void DncClock::pause(int ms) {
    std::unique_lock<std::mutex> g(lock_);
    if (ms < 0)
        cv_.wait(g, [this] { return woken_; });
    else if (ms > 0)
        cv_.wait_for(g, std::chrono::milliseconds(ms), [this] { return woken_; });
}

void DncClock::wait_input(int port, int ms) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (woken_) return;
    }
    int ev = 0;
    serial_wait_event(port, SERIAL_EV_RXCHAR, &ev, ms);
}

void DncClock::wake(int port) {
    {
        std::lock_guard<std::mutex> g(lock_);
        woken_ = true;
    }
    cv_.notify_all();
    if (port >= 0) serial_wait_wake(port);
}

void DncTxJob::interrupt() {
    interrupt_ = true;
    std::lock_guard<std::mutex> g(port_lock_);
    time().wake(port_);
}

void DncTxJob::set_port(int port) {
    std::lock_guard<std::mutex> g(port_lock_);
    port_ = port;
}

NcLineReader::NcLineReader(std::istream& in, size_t block) : in_(in), buf_(block > 0 ? block : 1) {}

int NcLineReader::peek() {
    if (at_ == len_) {
        if (done_) return -1;
        in_.read(buf_.data(), static_cast<std::streamsize>(buf_.size()));
        len_ = static_cast<size_t>(in_.gcount());
        at_ = 0;
        bytes_ += len_;
        for (size_t i = 0; i < len_; ++i) {
            digest_ ^= static_cast<unsigned char>(buf_[i]);
            digest_ *= 1099511628211ull;
        }
        if (len_ == 0) {
            done_ = true;
            return -1;
        }
    }
    return static_cast<unsigned char>(buf_[at_]);
}

bool NcLineReader::next(std::string* line) {
    line->clear();
    if (ended_) return false;
    for (;;) {
        const int c = peek();
        if (c < 0 || c == 0x1a) {
            // The end of the text: a last line without an end gets one.
            ended_ = true;
            if (line->empty()) return false;
            line->push_back('\n');
            return true;
        }
        ++at_;
        if (c == '\r' || c == '\n') {
            if (c == '\r' && peek() == '\n') ++at_;
            line->push_back('\n');
            return true;
        }
        line->push_back(static_cast<char>(c));
        if (line->size() == kNcLineMax) {
            // A piece of a longer line: its end, when it follows at once,
            // still belongs to it.
            const int after = peek();
            if (after == '\r' || after == '\n') continue;
            return true;
        }
    }
}

std::string dnc_punch_name(const std::string& path) {
    size_t from = path.find_last_of("/\\");
    from = from == std::string::npos ? 0 : from + 1;
    std::string base = path.substr(from);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base;
}

namespace {

constexpr int kDc2RepeatMs = 3000;

std::string trim(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    size_t a = 0, b = s.size();
    while (a < b && ws(s[a])) ++a;
    while (b > a && ws(s[b - 1])) --b;
    return std::string(s.substr(a, b - a));
}

class Sender {
public:
    Sender(DncTxJob& job, const IO_PARAM& p, int port)
        : job_(job), clk_(job.time()), p_(p), port_(port), ascii_(p.code_type == DNC_ASCII),
          out_(dnc_out_table(p.code_type)), eob_(dnc_end_of_block(p.code_type, out_)) {
        tv_check_ = !ascii_ && p.tv_check;
        eob_before_ = !ascii_ && p.eob_before;
    }

    int send_program(const std::string& path);

    // After DNC_TX_LINE_FAILED: why the line failed (an errno) and how far
    // the program got: the lines of the file that left the port whole (or
    // were skipped after all that went before had left), of how many.
    // After DNC_TX_FILE_CHANGED: the lines handed to the port whole.
    int line_failure() const { return failure_; }
    long lines_sent() const { return lines_sent_; }
    // Of them, those that may have reached the machine: more than
    // lines_sent() where the line went with its queue.
    long lines_maybe_sent() const { return lines_maybe_; }
    long lines_done() const { return lines_done_; }
    long lines_total() const { return lines_total_; }

private:
    bool stopped() const { return job_.interrupted(); }
    int interrupted() {
        // What is queued for the machine is dropped: the operator stopped.
        serial_purge(port_);
        serial_rts(port_, 'C');
        serial_dtr(port_, 'C');
        return DNC_TX_INTERRUPTED;
    }
    // The line failed: its cause is kept before anything else is done on
    // the port.  The lines still in the device's queue never reached the
    // machine: only those whose every byte left count as sent.  What is
    // queued is dropped, so that closing the port does not wait on a line
    // already found held for good.  A line that took its queue with it
    // cannot tell what left after the last look at the queue: the lines
    // written after it may or may not have reached the machine.
    int line_failed() {
        failure_ = serial_error_text(nullptr, 0);
        if (failure_ == 0) failure_ = EIO;
        long long most = 0;
        const long long left = serial_bytes_sent(port_, &most);
        lines_sent_ = lines_maybe_ = lines_gone_;
        for (const auto& [mark, count] : marks_) {
            if (left >= mark) lines_sent_ += count;
            if (most >= mark) lines_maybe_ += count;
        }
        serial_purge(port_);
        return DNC_TX_LINE_FAILED;
    }
    // A byte written to the port.
    int put(uint8_t b) {
        if (serial_put_byte(port_, b) != SERIAL_OK) return line_failed();
        ++written_;
        return 0;
    }
    // A line of the file handed to the port whole (or skipped): it has
    // left once every byte written so far has.
    void line_handed() {
        ++lines_done_;
        if (!marks_.empty() && marks_.back().first == written_)
            ++marks_.back().second;  // skipped lines share the mark of the line before
        else
            marks_.emplace_back(written_, 1);
    }
    // The lines known to have left: at most `queued` bytes wait in the
    // device.
    void count_lines_gone(long long queued) {
        while (!marks_.empty() && marks_.front().first <= written_ - queued) {
            lines_gone_ += marks_.front().second;
            marks_.pop_front();
        }
    }
    int send_byte(uint8_t b);
    int send_bytes(std::string_view s) {
        for (char c : s)
            if (int r = send_byte(static_cast<uint8_t>(c))) return r;
        return 0;
    }
    int send_zeros(int n) {
        for (int i = 0; i < n; ++i)
            if (int r = send_byte(0)) return r;
        return 0;
    }
    int block_pause() {
        if (p_.block_delay > 0) clk_.pause(p_.block_delay * 10);
        return stopped() ? interrupted() : 0;
    }
    int wait_for_start();
    int punch_name(const std::string& path);
    int send_line(const std::string& body, bool line_end);
    void show(const std::string& body);
    // Waits until at most `most` bytes wait in the port's queue (0: all
    // sent), as long as the operator does not interrupt.
    int wait_sent(int most) {
        const int w = serial_wait_sent(port_, most, [this] { return stopped(); });
        if (w == SERIAL_OK) {
            count_lines_gone(most);
            return 0;
        }
        if (w == SERIAL_CANCELLED) return interrupted();
        return line_failed();
    }
    // The text read so far is not the text counted: the file was cut short,
    // grew or changed since.
    bool differs(NcLineReader& r) const {
        if (r.bytes_read() > size_) return true;
        return r.at_end() && (r.bytes_read() != size_ || r.digest() != digest_);
    }
    int file_changed_now() {
        serial_rts(port_, 'C');
        serial_dtr(port_, 'C');
        return DNC_TX_FILE_CHANGED;
    }

    DncTxJob& job_;
    DncClock& clk_;
    const IO_PARAM& p_;
    int port_;
    bool ascii_;
    DncTable out_;
    std::string eob_;
    bool tv_check_ = false;
    bool eob_before_ = false;
    std::string collected_;
    bool collecting_dots_ = false;
    int failure_ = 0;
    uint64_t size_ = 0, digest_ = 0;  // of the text as counted
    long lines_done_ = 0;
    long lines_total_ = 0;
    long long written_ = 0;  // bytes written to the port
    // The bytes written when each line handed to the port was done, and
    // how many lines were done then, for the lines not yet known to have
    // left; lines_gone_ counts those known.
    std::deque<std::pair<long long, long>> marks_;
    long lines_gone_ = 0;
    long lines_sent_ = 0;
    long lines_maybe_ = 0;
};

int Sender::send_byte(uint8_t b) {
    if (p_.handshake == 1) {
        // A line that is gone no longer moves CTS and DSR.
        while ((p_.check_cts && !serial_cts(port_)) || (p_.check_dsr && !serial_dsr(port_))) {
            if (stopped()) return interrupted();
            if (serial_line_lost(port_) == 1) return line_failed();
            clk_.pause(10);
        }
    } else if (p_.handshake == 0) {
        const int got = serial_get_byte(port_);
        if (got == SERIAL_SYSTEM) return line_failed();
        if (got >= 0 && p_.dc3_code != 0 && got == p_.dc3_code) {
            // Held until DC1; a line that fails meanwhile never sends it.
            for (;;) {
                if (stopped()) return interrupted();
                const int c = serial_get_byte(port_);
                if (c >= 0) {
                    if (p_.dc1_code != 0 && c == p_.dc1_code) break;
                    continue;
                }
                if (c != SERIAL_NO_BYTE) return line_failed();
                clk_.wait_input(port_, -1);
            }
        }
    }
    if (stopped()) return interrupted();
    return put(b);
}

int Sender::wait_for_start() {
    if (p_.dc2_code != 0)
        if (int r = send_byte(static_cast<uint8_t>(p_.dc2_code))) return r;
    const int64_t began = clk_.now_ms();
    int64_t last = began;
    for (;;) {
        if (stopped()) return interrupted();
        const int b = serial_get_byte(port_);
        if (b >= 0) {
            if (p_.dc1_code != 0 && b == p_.dc1_code) return 0;
            continue;
        }
        if (b != SERIAL_NO_BYTE) return line_failed();
        const int64_t now = clk_.now_ms();
        if (p_.dc1_wait > 0 && now - began >= int64_t{p_.dc1_wait} * 10) return 0;  // output is forced
        if (now - last >= kDc2RepeatMs) {
            if (p_.dc2_code != 0)
                if (int r = put(static_cast<uint8_t>(p_.dc2_code))) return r;
            last = now;
        }
        int64_t next = last + kDc2RepeatMs;
        if (p_.dc1_wait > 0) next = std::min(next, began + int64_t{p_.dc1_wait} * 10);
        clk_.wait_input(port_, static_cast<int>(std::max<int64_t>(0, next - now)));
    }
}

int Sender::punch_name(const std::string& path) {
    if (int r = send_byte(out_['('])) return r;
    if (int r = send_zeros(2)) return r;
    for (char c : dnc_punch_name(path)) {
        for (uint8_t col : dnc_glyph(static_cast<unsigned char>(c)))
            if (int r = send_byte(col)) return r;
        if (int r = send_byte(0)) return r;
        if (int r = block_pause()) return r;
    }
    if (int r = send_zeros(2)) return r;
    if (int r = send_byte(out_[')'])) return r;
    return send_zeros(10);
}

void Sender::show(const std::string& body) {
    if (!job_.show) return;
    if (job_.display.load()) {
        collected_ += body;
    } else {
        collected_.push_back('.');
        if (collected_.size() < 20) return;
    }
    if (!stopped()) job_.show(collected_);
    collected_.clear();
}

int Sender::send_line(const std::string& body, bool line_end) {
    int count = 0;
    for (char c : body) {
        if (int r = send_byte(out_[static_cast<unsigned char>(c)])) return r;
        ++count;
    }
    if (line_end) {
        if (tv_check_ && (count & 1))
            if (int r = send_byte(0)) return r;
        if (int r = send_bytes(eob_)) return r;
    }
    // The device's queue is kept short, so that a machine that says stop
    // gets at most what is queued.
    if (int r = wait_sent(kSerialQueueMost)) return r;
    show(body);
    return block_pause();
}

int Sender::send_program(const std::string& path) {
    const std::string start_text = tape_string_text(p_.tape_start);
    const std::string end_text = tape_string_text(p_.tape_end);
    std::string marker;
    if (p_.target == 1 && p_.punch_blanks != 0) marker = tape_string_text(p_.punch_string);

    // The file's lines are counted first, so that a send cut short can say
    // how far it got.
    {
        std::ifstream count_in(path, std::ios::binary);
        NcLineReader counter(count_in);
        std::string piece;
        while (counter.next(&piece)) ++lines_total_;
        size_ = counter.bytes_read();
        digest_ = counter.digest();
    }
    serial_dtr(port_, 'S');
    serial_rts(port_, 'S');
    if (p_.handshake == 0)
        if (int r = wait_for_start()) return r;
    if (p_.target == 1) {
        if (int r = send_zeros(p_.leader_blanks)) return r;
        if (p_.punch_name)
            if (int r = punch_name(path)) return r;
    }
    std::string end_seq = "\x1a";
    if (!ascii_) {
        if (int r = send_bytes(tape_string_codes(p_.tape_start, out_))) return r;
        end_seq = tape_string_codes(p_.tape_end, out_);
    }
    if (eob_before_)
        if (int r = send_bytes(eob_)) return r;

    // The file is read as it is sent, a block at a time: a program of any
    // length takes the same memory.
    std::ifstream in(path, std::ios::binary);
    NcLineReader lines(in);
    int nonempty = 0;
    long block = p_.sequence_step;
    bool start_used = false, end_used = false;
    std::string line;
    for (; lines.next(&line); line_handed()) {
        // A file changed under the send never goes out cut: no line past
        // what was counted, no last line of a file cut short.
        if (differs(lines)) return file_changed_now();
        const bool line_end = !line.empty() && line.back() == '\n';
        std::string body = line_end ? line.substr(0, line.size() - 1) : line;
        if (nonempty < 2 || p_.omit_null_tx) {
            body = trim(body);
            if (!body.empty())
                ++nonempty;
            else if (p_.omit_null_tx)
                continue;
        }
        if (!marker.empty() && body.find(marker) != std::string::npos) {
            if (int r = send_zeros(p_.punch_blanks)) return r;
            if (int r = block_pause()) return r;
        }
        const std::string trimmed = trim(body);
        if (p_.omit_start_tx && !start_used && nonempty == 1 && !ascii_ && !trimmed.empty() && trimmed == start_text) {
            start_used = true;
            continue;
        }
        if (p_.omit_end_tx && !end_used && nonempty > 1 && !ascii_ && !trimmed.empty() && trimmed == end_text) {
            end_used = true;
            continue;
        }
        if (p_.add_sequence && !ascii_) {
            size_t k = 0;
            while (k < body.size() && (body[k] == ' ' || body[k] == '\t')) ++k;
            const char first = k < body.size() ? body[k] : '\0';
            if (first != '\x1a' && first != ':' && first != 'O' && first != 'o') {
                char num[24];
                std::snprintf(num, sizeof num, "N%04ld", block);
                const size_t slash = body.find('/');
                body.insert(slash == std::string::npos ? 0 : slash + 1, num);
                block += p_.sequence_step;
            }
        }
        if (int r = send_line(body, line_end)) return r;
    }
    if (differs(lines)) return file_changed_now();
    if (int r = send_bytes(end_seq)) return r;
    if (int r = block_pause()) return r;
    if (p_.target == 1)
        if (int r = send_zeros(p_.trailer_blanks)) return r;
    if (p_.handshake == 0 && p_.dc4_code != 0)
        if (int r = send_byte(static_cast<uint8_t>(p_.dc4_code))) return r;
    // The end of the program leaves at the program's settings before the
    // lines go down.
    if (int r = wait_sent(0)) return r;
    if (p_.transmit_end_delay > 0) clk_.pause(p_.transmit_end_delay * 10);
    serial_rts(port_, 'C');
    serial_dtr(port_, 'C');
    return DNC_TX_DONE;
}

void box(DncTxJob& job, const std::string& text) {
    if (job.box) job.box(text);
}

}  // namespace

int dnc_transmit_file(DncTxJob& job) {
    if (job.path.empty() || access(job.path.c_str(), R_OK) != 0) {
        box(job, std::string(dnc_str(32821)) + " " + job.path);
        return DNC_TX_NO_FILE;
    }
    IO_PARAM p;
    const int loaded = load_io_param(&p, job.prm.empty() ? nullptr : job.prm.c_str());
    if (loaded == IO_READ_NO_FILE) {
        box(job, dnc_str(32820));
        return DNC_TX_NO_PRM;
    }
    if (loaded == IO_READ_REJECTED) return DNC_TX_PRM_REJECTED;

    const int port = p.port_index;
    const int opened = serial_open(port, 512, 512, p.dc1_code, p.dc3_code);
    if (opened != SERIAL_OK) {
        box(job, dnc_port_text(port, opened));
        return opened;
    }
    const int rate = serial_set_baud(port, p.baud_rate);
    if (rate != 1) box(job, dnc_port_text(port, rate, p.baud_rate));
    serial_set_params(port, p.parity, p.stop_bits == 2 ? 2 : 0, p.word_length == 7 ? 7 : 8);
    serial_purge(port);
    serial_dtr(port, 'C');
    serial_rts(port, 'C');
    serial_set_flow(port, 'N');
    job.set_port(port);

    Sender sender(job, p, port);
    const int result = sender.send_program(job.path);

    job.set_port(-1);
    serial_rts(port, 'C');
    serial_dtr(port, 'C');
    serial_close(port);
    if (result == DNC_TX_LINE_FAILED) {
        // Where it is not known how many of the last lines arrived, the box
        // names the most that may have and the first that may not.
        std::string text = dnc_line_failed_text(port, sender.line_failure()) + "\n" +
                           dnc_sent_text(job.path, sender.lines_maybe_sent(), sender.lines_total());
        if (sender.lines_maybe_sent() > sender.lines_sent())
            text += "\n" + dnc_unsure_text(sender.lines_sent() + 1);
        box(job, text);
    }
    if (result == DNC_TX_FILE_CHANGED) box(job, dnc_changed_text(job.path, sender.lines_done(), sender.lines_total()));
    return result;
}
