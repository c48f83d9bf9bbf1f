// Typed numbers and points: the expression reader on its own, then every
// input line typed at the prompt line of the line command, through the real
// dispatcher, ended by Enter, and the command repeated with an empty Enter
// (its default offered from the last end).
#include <string>

#include "commands/commands.h"
#include "commands/line.h"
#include "fuzz/harness.h"
#include "tests/support/cmd_driver.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/typed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text(bytes.c_str());
    double v = 0, x = 0, y = 0;
    calc_expression(text.c_str(), &v);
    parse_number(text.c_str(), &v);
    typed_value(text.c_str(), &v);
    parse_point(text.c_str(), &x, &y);

    install_point_input();
    install_draw_commands();
    view_dev_w = 202;
    view_dev_h = 152;
    dev_org_x = -1;
    dev_top_y = -1;
    dev_right_x = 201;
    dev_org_y = 151;
    set_view_window(-20, -20, 60, 40);
    CmdDriver d(200, 150);
    d.start(ID_DRAW_LINE);
    size_t start = 0;
    int lines = 0;
    while (start <= bytes.size() && lines < 16) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string one = bytes.substr(start, end - start);
        one = one.substr(0, one.find('\0'));
        d.enter(one);
        ++lines;
        start = end + 1;
    }
    d.esc();
    d.enter();  // the command again, its default from the last end
    d.enter();
    d.esc();
    d.repaint();
    return 0;
}
