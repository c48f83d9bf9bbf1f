// The number of a post table line, shared by both post plug-ins' table
// readers.
#include <cstring>

#include "plugins/kovrin/posttable.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == ','; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int get_section_number(const char* line) {
    if (!line) return 0;
    if (std::strncmp(line, "(0)", 3) == 0) return kDefinitionBlock;
    const char* p = line;
    while (is_blank(*p)) ++p;
    if (*p != '(') return 0;
    ++p;
    int n = 0;
    bool digits = false;
    for (;; ++p) {
        const char c = *p;
        if (is_digit(c)) {
            if (n > 100000) return -1;  // far beyond every number in use
            n = n * 10 + (c - '0');
            digits = true;
        } else if (c == ')' || (digits && is_blank(c))) {
            return n;
        } else if (c == ';' && !digits) {
            return 0;
        } else {
            return -1;
        }
    }
}
