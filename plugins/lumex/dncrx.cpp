/*
 * Turns the bytes read from a serial line into program text and puts that text in a file once the
 * reception is over. start() checks the target, opens the port and launches reader(), which passes
 * each block to feed(). There the tape start is matched, the rest of its line may be skipped, and
 * bytes are converted until the tape end. The text goes through write_out() into memory, and only
 * stop() joins the thread, closes the port and lets settle() write the file. The atomics carry
 * state to other threads during the run, while the text and the converter belong to the reader
 * until the join.
 */
#include "plugins/lumex/dncrx.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "outkit/ioparam.h"
#include "outkit/serial.h"
#include "platform/files.h"

DncRxConverter::DncRxConverter(const IO_PARAM& p) : p_(p), in_(dnc_in_table(p.code_type)) {
    write_start_ = p.write_start_rx != 0;
    if (p.code_type == DNC_ASCII) {
        waiting_ = false;
        end_ = "\x1a";
    } else {
        const DncTable out = dnc_out_table(p.code_type);
        start_ = tape_string_codes(p.tape_start, out);
        end_ = tape_string_codes(p.tape_end, out);
        waiting_ = !start_.empty();
        skipping_ = p.eob_before == 0;
    }
}

// Converts one byte through the input table and appends the result to `out`. Codes that map to 0
// vanish without changing line_start_. In ISO only '\n' writes a line end and '\r' is dropped, so
// CR LF gives one "\r\n"; in EIA it is '\r' that writes it. With omit_null_rx, a line end arriving
// at the start of a line writes nothing, which removes blank lines.
void DncRxConverter::convert(unsigned char b, std::string& out) {
    const unsigned char c = in_[b];
    const bool ascii = p_.code_type == DNC_ASCII;
    const bool iso = p_.code_type == DNC_ISO || p_.code_type == DNC_ISO_CR;
    const bool omit = p_.omit_null_rx != 0;
    switch (c) {
    case 0: return;
    case '\n':
        if (ascii) out.push_back('\n');
        else if (iso && !(line_start_ && omit)) out += "\r\n";
        line_start_ = true;
        return;
    case '\r':
        if (ascii) {
            out.push_back('\r');
        } else if (p_.code_type == DNC_EIA) {
            if (!(line_start_ && omit)) out += "\r\n";
            line_start_ = true;
        }
        return;
    default:
        out.push_back(static_cast<char>(c));
        line_start_ = false;
    }
}

bool DncRxConverter::feed(std::string_view block, const std::function<void(const std::string&)>& sink) {
    if (ended_) return false;
    size_t i = 0;
    const size_t n = block.size();
    auto byte = [&](size_t k) { return static_cast<unsigned char>(block[k]); };
    if (waiting_) {
        // matched_ outlives the call, so a tape start split over two blocks is still found.
        while (i < n && matched_ < start_.size()) {
            if (byte(i) == static_cast<unsigned char>(start_[matched_])) {
                ++matched_;
                ++i;
                continue;
            }
            if (matched_ == 0) {
                ++i;
                continue;
            }
            // Start again one byte after the failed attempt began: the
            // longest tail of what matched that is a head of the pattern.
            size_t keep = 0;
            // With pattern "AAB" and input "AAAB", the third A fails at matched_ 2; s = 1 finds
            // "A" equal to the head, so keep is 1. The same A is then compared again and makes 2,
            // and B completes the pattern.
            for (size_t s = 1; s < matched_; ++s)
                if (std::memcmp(start_.data() + s, start_.data(), matched_ - s) == 0) {
                    keep = matched_ - s;
                    break;
                }
            matched_ = keep;
        }
        if (matched_ < start_.size()) return false;
        waiting_ = false;
    }
    if (skipping_) {
        // The comparison is made on the converted code, not the raw byte, and the end of block
        // itself is consumed too. If the block runs out first, skipping_ stays set for the next
        // one.
        const unsigned char eob = p_.code_type == DNC_EIA ? '\r' : '\n';
        while (i < n)
            if (in_[byte(i++)] == eob) {
                skipping_ = false;
                break;
            }
        if (skipping_) return false;
    }
    if (write_start_) {
        write_start_ = false;
        const std::string t = tape_string_text(p_.tape_start);
        // The text comes from the parameters, as the received start codes were consumed by the
        // match. For tape codes without eob_before the skip above also consumed the end of block,
        // so the line break is added here.
        if (!t.empty()) sink(p_.eob_before ? t : t + "\r\n");
    }
    std::string out;
    while (i < n) {
        const unsigned char b = byte(i);
        // Bytes that may belong to the tape end are counted in held_ instead of being converted,
        // also across blocks. With an empty end_ this test never holds and everything is
        // converted.
        if (held_ < end_.size() && b == static_cast<unsigned char>(end_[held_])) {
            ++held_;
            ++i;
            if (held_ < end_.size()) continue;
            if (!out.empty()) sink(out);
            ended_ = true;
            if (p_.write_end_rx) {
                const std::string t = tape_string_text(p_.tape_end);
                if (!t.empty()) sink(t + "\r\n");
            }
            return true;
        }
        if (held_ > 0) {
            // The held bytes were program text after all, and end_ holds the same values, so they
            // are converted from there. With end "AB" and input "AC", A is written and C is tried
            // again with held_ at 0.
            for (size_t k = 0; k < held_; ++k) convert(static_cast<unsigned char>(end_[k]), out);
            if (!out.empty()) sink(out);
            out.clear();
            held_ = 0;
            continue;  // the same byte again
        }
        convert(b, out);
        ++i;
    }
    if (!out.empty()) sink(out);
    return false;
}

// Runs on the reader thread as the sink of feed(). written_ is atomic so that has_data() can be
// asked from another thread, which received_ does not allow.
void DncReceiver::write_out(const std::string& text) {
    received_ += text;
    written_ += static_cast<long>(text.size());
    if (hooks_.show) hooks_.show(text);
}

namespace {

// True when a program received can be written as `path`: its folder takes
// new files, and a file already there is a regular file that may be
// written (*existed tells whether there is one).
bool can_receive_into(const std::string& path, bool* existed) {
    const std::string target = resolve_links(path);
    struct stat st {};
    *existed = ::stat(target.c_str(), &st) == 0;
    if (*existed && (!S_ISREG(st.st_mode) || ::access(target.c_str(), W_OK) != 0)) return false;
    const size_t slash = target.find_last_of('/');
    // "prog" gives ".", "/prog" gives "/" and "/nc/prog" gives "/nc".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

long count_lines(const std::string& text) {
    long n = static_cast<long>(std::count(text.begin(), text.end(), '\n'));
    // A last line without a newline counts too: "a\nb" gives 2, "a\n" gives 1 and empty text 0.
    if (!text.empty() && text.back() != '\n') ++n;
    return n;
}

}  // namespace

int DncReceiver::start(const std::string& path, const std::string& prm, Hooks hooks,
                       const std::function<void(const std::string&)>& box) {
    // An earlier reception is joined and settled first, since its reader uses the hooks, path and
    // text replaced below.
    stop();
    hooks_ = std::move(hooks);
    auto say = [&](const std::string& t) {
        if (box) box(t);
    };
    load_io_param(&p_, prm.empty() ? nullptr : prm.c_str());  // its result is not checked
    if (path.empty()) return 2;
    // The file itself is written only once the program has come.
    bool existed = false;
    if (!can_receive_into(path, &existed)) {
        say(dnc_str(32821));
        return 3;
    }
    path_ = path;
    path_existed_ = existed;
    received_.clear();
    stored_ = false;
    outcome_.clear();
    const int port = p_.port_index;
    const int opened = serial_open(port, 1024, 512, p_.dc1_code, p_.dc3_code);
    if (opened != SERIAL_OK) {
        say(dnc_port_text(port, opened));
        return opened;
    }
    port_ = port;
    const int rate = serial_set_baud(port, p_.baud_rate);
    if (rate != 1) say(dnc_port_text(port, rate, p_.baud_rate));
    serial_set_params(port, p_.parity == 1 || p_.parity == 2 ? p_.parity : 0, p_.stop_bits == 2 ? 2 : 0,
                      p_.word_length == 7 ? 7 : 8);
    serial_purge(port);
    serial_dtr(port, 'C');
    serial_rts(port, 'C');
    serial_set_flow(port, p_.handshake == 0 ? 'S' : p_.handshake == 1 ? 'H' : 'N');

    conv_ = std::make_unique<DncRxConverter>(p_);
    // stop() left this flag set; it must be cleared before the thread starts, or the reader would
    // return at once.
    stop_ = false;
    finished_ = false;
    written_ = 0;
    waiting_ = conv_->waiting_for_start();
    // From here on stop() has a file to settle. The earlier returns leave settled_ true, so a
    // later stop() writes nothing.
    settled_ = false;
    try {
        thread_ = std::thread([this] { reader(); });
    } catch (...) {
        say(dnc_str(32825));
        stop();
        return 4;
    }
    // The lines are raised only once the reader exists, so the machine is not invited to send
    // before someone reads.
    serial_dtr(port, 'S');
    serial_rts(port, 'S');
    if (p_.handshake == 0 && p_.dc1_code != 0) serial_put_byte(port, p_.dc1_code);
    return 0;
}

void DncReceiver::reader() {
    char buf[2048];
    std::string ended_by;
    for (;;) {
        if (stop_.load()) return;
        std::this_thread::yield();
        const int n = serial_read(port_, buf, sizeof buf);
        if (n > 0) {
            std::string block(buf, static_cast<size_t>(n));
            block.erase(std::remove(block.begin(), block.end(), '\0'), block.end());
            // After the tape end the loop keeps reading, but what arrives is discarded until
            // stop() is called.
            if (!block.empty() && !stop_.load() && !conv_->ended()) {
                const bool was_waiting = conv_->waiting_for_start();
                const bool end = conv_->feed(block, [this](const std::string& t) { write_out(t); });
                if (was_waiting && !conv_->waiting_for_start()) {
                    waiting_ = false;
                    if (hooks_.start_found) hooks_.start_found();
                }
                if (end && hooks_.end_found) hooks_.end_found();
            }
        } else if (n == SERIAL_SYSTEM) {
            const int err = serial_error_text(nullptr, 0);
            // A line that is gone ends the reception; any other failed
            // read is said and the reception goes on.
            if (err == ENOTCONN || serial_line_lost(port_) == 1) {
                ended_by = dnc_line_failed_text(port_, err == ENOTCONN ? err : serial_error_text(nullptr, 0));
                break;
            }
            if (hooks_.read_failed) hooks_.read_failed(device_cause_utf8(err));
        }
        int ev = 0;
        const int w = serial_wait_event(port_, SERIAL_EV_RXCHAR | SERIAL_EV_ERR, &ev);
        // stop() wakes the wait above, so the flag is looked at before the wait's result is taken
        // for a line error.
        if (stop_.load()) return;
        if (w == SERIAL_WAIT_EVENT && (ev & SERIAL_EV_ERR)) {
            const int bits = serial_line_errors(port_, SERIAL_CE_FRAME | SERIAL_CE_PARITY | SERIAL_CE_OVERRUN);
            // One cause is named when several bits are set: framing comes before parity, and
            // parity before overrun.
            ended_by = dnc_str(bits & SERIAL_CE_FRAME      ? 32812
                               : bits & SERIAL_CE_PARITY   ? 32816
                               : bits & SERIAL_CE_OVERRUN ? 32813
                                                           : 32818);
            break;
        }
        if (w == SERIAL_WAIT_FAILED || w < 0) {
            // A line that hung up or a failing wait: the reader ends rather
            // than spinning on it.
            ended_by = dnc_line_failed_text(port_, serial_error_text(nullptr, 0));
            break;
        }
    }
    // Reached only through the breaks above; a requested stop returns earlier and calls no
    // `finished` hook. The port stays open and the text unsettled until stop() is called.
    serial_dtr(port_, 'C');
    serial_rts(port_, 'C');
    finished_ = true;
    if (hooks_.finished) hooks_.finished(ended_by);
}

void DncReceiver::stop(bool accepted) {
    // The flag is set before the wake, so the woken reader finds it. A reader that ended by itself
    // is still joinable and is joined here as well.
    stop_ = true;
    if (thread_.joinable()) {
        serial_wait_wake(port_);
        thread_.join();
    }
    if (port_ >= 0) {
        // What waits to go out (DC1 held by a line the machine keeps
        // stopped) is of no use once the reception stops: it is dropped, so
        // that the port closes at once instead of waiting for it to leave.
        serial_purge(port_);
        serial_close(port_);
        port_ = -1;
    }
    settle(accepted);
}

// Needs the reader joined, as it reads received_ and conv_ without a lock. A complete program that
// cannot be written to its file falls through to the partial file, with the cause put at the head
// of outcome_.
void DncReceiver::settle(bool accepted) {
    if (settled_) return;
    settled_ = true;
    const long bytes = static_cast<long>(received_.size());
    std::string head;
    if ((accepted || (conv_ && conv_->ended())) && bytes > 0) {
        if (atomic_write_file(path_, received_)) {
            stored_ = true;
            received_.clear();
            return;
        }
        // An errno of 0 would name no cause, so EIO stands in for it.
        const int why = errno ? errno : EIO;
        char text[1024];
        std::snprintf(text, sizeof text, dnc_str(32838), path_.c_str(), dnc_file_cause(why).c_str());
        head = std::string(text) + "\n";
    }
    // Cut short: the file stays as it was, and what came is kept beside it.
    if (bytes == 0 && !path_existed_) return;
    const std::string partial = path_ + ".partial";
    int err = 0;
    // With nothing received, an older partial file is left untouched.
    if (bytes > 0 && !atomic_write_file(partial, received_)) err = errno ? errno : EIO;
    outcome_ = head + dnc_received_text(path_, path_existed_, count_lines(received_), bytes, partial, err);
    received_.clear();
}

// waiting_ turns false when the reader sees the tape start, which ends the repeats; port_ is
// negative before a start and after stop().
bool DncReceiver::repeat_dc1() {
    if (port_ < 0 || !waiting_.load() || !software_handshake()) return false;
    return serial_put_byte(port_, p_.dc1_code) == SERIAL_OK;
}
