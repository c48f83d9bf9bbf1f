// Shared by every harness of fuzz/: each harness defines
// LLVMFuzzerTestOneInput over the bytes of one outside input, and builds
// either with libFuzzer (clang, -DMV_FUZZ=ON) or with replay_main.cpp as a
// program that runs the files and folders named on its command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Once per process: Qt offscreen, the program's numeric locale, message
// boxes and beeps to the capture sink, a private temporary folder as the
// program, working and data folders.  Then, for every input: every global
// back to its start-up value, every hook and handler installed as the
// program installs them, and the captured messages dropped.
void fuzz_begin_input();

// The private folder of this process, and a file written into it.
const std::string& fuzz_dir();
std::string fuzz_write(const std::string& name, const std::string& bytes);

// A folder of its own for the registry profile of one input: QSettings
// keeps files it has read in a process-wide cache, so every input gets a
// new path.  The profile file itself is returned (it may not exist yet).
std::string fuzz_fresh_profile();

// Ends the process with a message when an invariant of a harness fails, so
// that libFuzzer and the replay both report it.
[[noreturn]] void fuzz_fail(const char* what, const std::string& detail = {});
inline void fuzz_check(bool ok, const char* what, const std::string& detail = {}) {
    if (!ok) fuzz_fail(what, detail);
}
