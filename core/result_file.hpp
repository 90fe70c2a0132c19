// Result files that are written completely or reported: the run names the file that
// could not be created or written instead of going on as if it were there.
#pragma once

#include <fstream>
#include <string>

namespace qorv {

// "\n ERROR!\n The '<path>' file cannot be <what>." for `what` "created" or "written".
std::string cannot_be(const std::string& path, const char* what);

// Stops with status 1: cannot_be(path, what) + "\n EXIT\n\n".
[[noreturn]] void stop_cannot_be(const std::string& path, const char* what);

// Creates (empties) a result file; stops when it cannot be created.
std::ofstream create_result_file(const std::string& path);

// Stops ("cannot be written") unless the streamed file is open and every write to it so
// far succeeded. With `remove_partial` a file that was opened but not written in full is
// deleted first.
void check_written(const std::ofstream& file, const std::string& path, bool remove_partial = false);

// Writes `text` under a temporary name next to `path` and renames it to `path` once it is
// complete, so that a run killed or short of disk space never leaves a half-written file
// that a later run would read. When the text cannot be written in full the temporary file
// is removed and an older file at `path` stays as it was. Returns the cannot_be message
// ("created" when the file cannot be opened or put in place, "written" when the text does
// not go in full), empty when the file was written.
std::string write_file_completely(const std::string& path, const std::string& text);

}  // namespace qorv
