// The material list and the work behind the material dialog's buttons:
// listing a folder of material files, the entry a saved name selects,
// compiling chosen sources, and the operator's editor started with an
// argument list.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/sifka/kbf.h"
#include "plugins/sifka/materials.h"

namespace {

// The functions behind the material dialog are called here directly, without opening a window.
// Each test fills a temporary folder of its own with small material files or sources, then lists
// it, compiles from it or starts an editor on a path in it. Compile errors are recorded, and a
// question about replacing a file is answered with yes. The editor is a real child process, so its
// end is waited for before its output is read, and changes to the environment last only as long as
// their guard.
class RecordingUi : public KbfCompileUi {
public:
    std::vector<std::string> errors;
    bool AskReplace(const std::string&) override { return true; }
    void Error(const std::string& text) override { errors.push_back(text); }
};

// Writes a file with the given thickness range and one default block. A failed assertion in a
// helper leaves only the helper, so the calling test would go on without the file.
void write_material(const std::string& path, double lo, double hi) {
    KbfFile f;
    f.min = lo;
    f.max = hi;
    f.blocks.resize(1);
    ASSERT_TRUE(write_kbf_file(path, f));
}

// Sets an environment variable for one scope.
class EnvGuard {
public:
    // A null value removes the variable for the scope. The name is kept as a pointer, so it must
    // outlive the guard; the old value is copied, since setenv may invalidate what getenv
    // returned.
    EnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvGuard() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    // Tells a variable that was unset from one that was set to empty, so the destructor restores
    // the right state.
    bool had_ = false;
};

const char* const kSource = "TEL-VIX CUT-1.0/A/B/1,20/\nBEGIN (THICKNESS > 1)\nPOWER = 3\nEND\n";

}  // namespace

TEST(MaterialsTest, TheFolderListsItsValidMaterialFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string program = dir.path().toStdString();
    const std::string kbf = program + "/KBF";  // any letter case
    ASSERT_EQ(mkdir(kbf.c_str(), 0700), 0);
    write_material(kbf + "/Acryl.kbf", 1, 20);
    write_material(kbf + "/WOOD.KBF", 3, 30);
    // The magic is in lower case and followed by enough bytes for a range, so it is the
    // case-sensitive comparison that keeps this file out of the list.
    std::ofstream(kbf + "/broken.kbf", std::ios::binary) << "telvix-cut-datav1.10" << std::string(40, '\0');
    std::ofstream(kbf + "/notes.txt") << "text";
    write_material(program + "/Outside.kbf", 1, 2);

    EXPECT_EQ(sifka_material_folder(program), kbf);
    {
        EnvGuard env("MORVANE_PROGRAM_DIR", program.c_str());
        EXPECT_EQ(sifka_program_folder(), program);
    }
    std::vector<Material> list = scan_kbf_folder(kbf);
    // Sorted here so that the checks do not depend on the order in which the folder is read.
    std::sort(list.begin(), list.end(), [](const Material& a, const Material& b) { return a.name < b.name; });
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Acryl");
    EXPECT_EQ(list[0].max, 20);
    EXPECT_EQ(list[1].name, "WOOD");
    EXPECT_EQ(list[1].min, 3);
    EXPECT_TRUE(scan_kbf_folder(program + "/none").empty());

    const std::vector<std::string> names = {"Acryl", "Brass", "brass2", "WOOD"};
    // Both "Brass" and "brass2" begin with "bra" when case is ignored, and the first one wins.
    // "BRASS2" passes over "Brass", which is too short to hold the prefix.
    EXPECT_EQ(find_material_prefix(names, "bra"), 1);
    EXPECT_EQ(find_material_prefix(names, "BRASS2"), 2);
    EXPECT_EQ(find_material_prefix(names, "wood"), 3);
    EXPECT_EQ(find_material_prefix(names, "Steel"), -1);
}

TEST(MaterialsTest, ThreeSourcesOfWhichOneFails) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string f = dir.path().toStdString();
    std::ofstream(f + "/a.txt") << kSource;
    std::ofstream(f + "/b.txt") << "TEL-VIX CUT-1.0/A/B/1,20/\nBEGIN (LENGTH > 1)\n";
    std::ofstream(f + "/C.TXT") << kSource;
    RecordingUi ui;
    // The failing source comes first on purpose: the batch goes on after it, and first_name is the
    // first source that compiled, not the first one chosen.
    const CompileBatch b = compile_sources({f + "/b.txt", f + "/a.txt", f + "/C.TXT"}, ui);
    EXPECT_EQ(b.compiled, 2);
    EXPECT_EQ(b.first_name, "a");
    EXPECT_EQ(b.Summary(), "已將 2 個 TXT 檔編譯為 KBF 檔");
    EXPECT_EQ(ui.errors.size(), 1u) << "the failing source's own message";
    KbfSummary s;
    EXPECT_TRUE(read_kbf_summary(f + "/a.kbf", &s));
    EXPECT_TRUE(read_kbf_summary(f + "/C.kbf", &s));
    EXPECT_FALSE(read_kbf_summary(f + "/b.kbf", &s));

    // a.kbf exists by now, so this compile depends on the yes to the question. For a single file
    // the summary gives both paths instead of a count.
    const CompileBatch one = compile_sources({f + "/a.txt"}, ui);
    EXPECT_EQ(one.Summary(), f + "/a.txt 已編譯為 " + f + "/a.kbf");

    // A chosen source deleted before its turn stops the loop.
    ui.errors.clear();
    const CompileBatch stopped = compile_sources({f + "/gone.txt", f + "/a.txt"}, ui);
    // Unlike a source with errors, a missing one ends the batch: the good a.txt after it is not
    // compiled.
    EXPECT_EQ(stopped.compiled, 0);
    EXPECT_EQ(ui.errors, (std::vector<std::string>{"找不到檔案 " + f + "/gone.txt"}));
}

TEST(MaterialsTest, TheEditorGetsThePathWithoutAShell) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string f = dir.path().toStdString();
    const std::string stub = f + "/editor", record = f + "/argv.txt";
    // The stub writes one line per argument it receives, so a path split at its blanks would show
    // as several lines.
    std::ofstream(stub) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record << "'\n";
    ASSERT_EQ(chmod(stub.c_str(), 0700), 0);
    // If a shell read this path, it would split at the blank and the semicolon and run the touch,
    // creating the file looked for below.
    const std::string path = f + "/odd name; $(touch " + f + "/pwned).txt";
    {
        // VISUAL is removed so that a value from the tester's own environment cannot take the
        // place of EDITOR.
        EnvGuard visual("VISUAL", nullptr);
        EnvGuard editor("EDITOR", (stub + " --wait").c_str());
        EXPECT_EQ(editor_command(), (std::vector<std::string>{stub, "--wait"}));
        std::string error;
        const int pid = start_editor(path, &error);
        ASSERT_GT(pid, 0) << error;
        int status = 0;
        // Besides collecting the child, the wait makes sure that the stub has finished writing its
        // record before it is read.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    std::ifstream in(record);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "--wait\n" + path + "\n");
    EXPECT_FALSE(std::ifstream(f + "/pwned").good()) << "no shell read the path";
    {
        EnvGuard visual("VISUAL", (f + "/no-such-editor").c_str());
        std::string error;
        // A program that cannot be started is reported to the caller at once, as -1 with a text,
        // instead of as a pid whose process then fails.
        EXPECT_EQ(start_editor(path, &error), -1);
        EXPECT_FALSE(error.empty());
    }
    reap_editors();
}
