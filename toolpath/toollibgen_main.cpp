// toollibgen: writes the tool library from a tool table, read and written
// by the program's own tool table code, so the library holds exactly the
// tools the table gives in the form the tool library dialog reads.  The
// build runs it on the tool table the program ships.
//
//   toollibgen TABLE.tol LIBRARY.dat
//
// An existing library is replaced.  Exit status: 0 written, 1 bad
// arguments, 2 the table could not be read, held a line that is no tool or
// held no tool, or the library could not be written (nothing is left at
// the target then).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "toolpath/tooltable.h"

namespace {

// The lines of the text that are neither blank nor a list's section line.
int tool_lines(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        const size_t at = line.find_first_not_of(" \t\r");
        if (at == std::string::npos || line[at] == '[') continue;
        ++n;
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: toollibgen TABLE.tol LIBRARY.dat\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "toollibgen: cannot read %s\n", argv[1]);
        return 2;
    }
    CToolTable table;
    int accepted = 0;
    const int lines = tool_lines(text.str());
    if (!table.LoadText(text.str(), &accepted) || accepted == 0 || accepted != lines) {
        std::fprintf(stderr, "toollibgen: %s: %d of %d tool lines are tools\n", argv[1], accepted, lines);
        return 2;
    }
    if (table.Save(argv[2], true) < 0) {
        std::fprintf(stderr, "toollibgen: cannot write %s\n", argv[2]);
        return 2;
    }
    return 0;
}
