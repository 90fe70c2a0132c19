/*
 * Builds the "cannot be created" and "cannot be written" messages and either stops the run with
 * them or returns them to the caller, so that a result file is either complete or named as
 * missing.
 */
#include "result_file.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "frame.hpp"

namespace qorv {

std::string cannot_be(const std::string& path, const char* what) {
    return "\n ERROR!\n The '" + path + "' file cannot be " + what + ".";
}

void stop_cannot_be(const std::string& path, const char* what) {
    fatal_stop(cannot_be(path, what) + "\n EXIT\n\n", status::failed);
}

std::ofstream create_result_file(const std::string& path) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) stop_cannot_be(path, "created");
    return file;
}

void check_written(const std::ofstream& file, const std::string& path, bool remove_partial) {
    if (file.is_open() && !file.fail()) return;
    // A file that never opened has no partial contents, so it is not removed before the stop.
    if (remove_partial && file.is_open()) std::remove(path.c_str());
    stop_cannot_be(path, "written");
}

std::string write_file_completely(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return cannot_be(path, "created");
    out << text;
    out.close();
    std::error_code error;
    // Checked after close, because close flushes the buffer and a failed flush sets the stream's
    // fail state.
    if (!out) {
        std::filesystem::remove(temp, error);
        return cannot_be(path, "written");
    }
    // The error_code overloads report failure in `error` instead of throwing; the cleanup removal
    // reuses it and its outcome is ignored.
    std::filesystem::rename(temp, path, error);
    if (!error) return "";
    std::filesystem::remove(temp, error);
    return cannot_be(path, "created");
}

}  // namespace qorv
