// Shared pieces of the fuzz targets: the input as a file, a stream that discards the
// console text, and fatal stops turned into exceptions so that a stop is an ordinary
// outcome of one input rather than the end of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "frame.hpp"

namespace qorv_fuzz {

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

inline std::ostream& null_stream() {
    static NullBuffer buffer;
    static std::ostream stream(&buffer);
    return stream;
}

// A private folder for this fuzzing process with the files the targets write.
inline const std::string& work_dir() {
    static std::string dir = [] {
        std::string d = "/tmp/qorv_fuzz_" + std::to_string(getpid());
        ::mkdir(d.c_str(), 0700);
        return d;
    }();
    return dir;
}

inline std::string write_input(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = work_dir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

// Runs one input; a fatal stop must carry a message and one of the suite's statuses.
template <class Body>
void guarded(const Body& body) {
    try {
        body();
    } catch (const qorv::Error& stop) {
        static const int statuses[] = {0, 1, 2, 10, 80, 999, 1000, -1};
        bool known = false;
        for (int s : statuses) known = known || s == stop.status;
        if (!known || std::string(stop.what()).empty()) __builtin_trap();
    }
}

}  // namespace qorv_fuzz
