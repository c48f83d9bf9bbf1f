// The conversion of a received NC program (the DNC receiver's reader
// thread without the line): the first bytes choose the tape code, the
// switches and the tape start and end strings, the rest is the stream as
// it comes off the line.  What any stream must give: the same file text,
// the same end and the same waiting state whether it arrives as one block,
// byte by byte or in blocks of a size the input chooses; nothing after the
// end; and no text while the tape start is still awaited.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/harness.h"
#include "outkit/ioparam.h"
#include "plugins/io_param.h"
#include "plugins/lumex/dncrx.h"

namespace {

struct Outcome {
    std::string text;
    bool ended = false;
    bool waiting = false;
};

// Takes a field up to a line feed (at most max - 1 bytes kept).
void take_field(std::string_view& in, char* field, size_t max) {
    const size_t e = std::min(in.find('\n'), in.size());
    const size_t n = std::min(e, max - 1);
    std::memcpy(field, in.data(), n);
    field[n] = '\0';
    in.remove_prefix(std::min(e + 1, in.size()));
}

Outcome feed_in_blocks(const IO_PARAM& p, std::string_view stream, size_t block) {
    DncRxConverter conv(p);
    Outcome o;
    bool was_ended = false;
    for (size_t at = 0; at < stream.size(); at += block) {
        const size_t before = o.text.size();
        const bool waiting = conv.waiting_for_start();
        const bool end = conv.feed(stream.substr(at, block), [&](const std::string& t) {
            fuzz_check(!t.empty(), "an empty piece of text handed out");
            o.text += t;
        });
        fuzz_check(!(was_ended && o.text.size() != before), "text after the tape end");
        fuzz_check(!(was_ended && end), "the tape end reported twice");
        fuzz_check(end == (conv.ended() && !was_ended), "the end result and the end state disagree");
        if (waiting && conv.waiting_for_start())
            fuzz_check(o.text.size() == before, "text while the tape start is awaited");
        was_ended = conv.ended();
    }
    o.ended = conv.ended();
    o.waiting = conv.waiting_for_start();
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    if (size < 3) return 0;
    IO_PARAM p;
    init_io_param(&p);
    p.code_type = data[0] & 3;
    const uint8_t flags = data[1];
    p.write_start_rx = flags & 1;
    p.write_end_rx = (flags >> 1) & 1;
    p.omit_null_rx = (flags >> 2) & 1;
    p.eob_before = (flags >> 3) & 1;
    const size_t block = 1 + data[2] % 32;
    std::string_view in(reinterpret_cast<const char*>(data + 3), size - 3);
    if (flags & 0x10) take_field(in, p.tape_start, sizeof p.tape_start);
    if (flags & 0x20) take_field(in, p.tape_end, sizeof p.tape_end);

    // The reader drops zero bytes before the conversion.
    std::string stream(in);
    stream.erase(std::remove(stream.begin(), stream.end(), '\0'), stream.end());
    if (stream.empty()) return 0;

    const Outcome whole = feed_in_blocks(p, stream, stream.size());
    const Outcome bytes = feed_in_blocks(p, stream, 1);
    const Outcome blocks = feed_in_blocks(p, stream, block);
    for (const Outcome* o : {&bytes, &blocks}) {
        fuzz_check(o->text == whole.text, "the file differs with the blocks the stream came in", o->text);
        fuzz_check(o->ended == whole.ended, "the end found or not with the blocks the stream came in");
        fuzz_check(o->waiting == whole.waiting, "the start found or not with the blocks the stream came in");
    }
    return 0;
}
