// kbfgen: compiles a material cutting-data source into its material file
// with the material plug-in's own compiler, the way the material dialog's
// "Compile KBF" does.  The build runs it on the materials the program ships.
//
//   kbfgen SOURCE.txt TARGET.kbf
//
// An existing target is replaced.  The compiler's messages go to stderr.
// Exit status: 0 written, 1 bad arguments, 2 the source did not compile or
// the file could not be written (nothing is left at the target then).
#include <cstdio>
#include <string>

#include "plugins/sifka/compiler.h"

namespace {

class StderrUi : public KbfCompileUi {
public:
    bool AskReplace(const std::string&) override { return true; }
    void Error(const std::string& text) override { std::fprintf(stderr, "kbfgen: %s\n", text.c_str()); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kbfgen SOURCE.txt TARGET.kbf\n");
        return 1;
    }
    StderrUi ui;
    return compile_kbf_txt(argv[1], argv[2], ui) == 1 ? 0 : 2;
}
