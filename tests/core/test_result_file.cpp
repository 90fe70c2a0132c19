/*
 * Tests the result-file helpers. write_file_completely replaces a file's whole content and returns
 * an empty string on success or the error text otherwise. create_result_file and check_written
 * raise a stop with status 1 that names the file, and check_written removes a partly written file
 * only when asked.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "frame.hpp"
#include "result_file.hpp"
#include "test_support.hpp"

using namespace qorv;
using namespace qorv_test;

namespace {

TEST(WriteFileCompletely, PutsTheWholeTextInPlaceAndNoTemporary) {
    TempDir dir;
    const std::string path = dir.file("fitted.dat");
    EXPECT_EQ(write_file_completely(path, "old\n"), "");
    // The second write replaces rather than appends, and no file with a .tmp suffix remains
    // afterwards.
    EXPECT_EQ(write_file_completely(path, "new text\n"), "");
    EXPECT_EQ(read_file(path), "new text\n");
    EXPECT_FALSE(file_is_readable(path + ".tmp"));
}

TEST(WriteFileCompletely, NamesAFileThatCannotBeCreated) {
    TempDir dir;
    const std::string path = dir.file("missing_folder/fitted.dat");
    // The parent folder does not exist, so nothing is created and the error text names the full
    // path.
    EXPECT_EQ(write_file_completely(path, "x\n"), "\n ERROR!\n The '" + path + "' file cannot be created.");
    EXPECT_FALSE(file_is_readable(path));
}

TEST(ResultFile, StopsNameTheFileWithStatus1) {
    TempDir dir;
    const std::string missing = dir.file("missing_folder/table.dat");
    const auto created = expect_fatal([&] { create_result_file(missing); });
    EXPECT_EQ(created.status, 1);
    EXPECT_EQ(std::string(created.what()), "\n ERROR!\n The '" + missing + "' file cannot be created.\n EXIT\n\n");

    // A stream that failed part-way: the partial file is removed only when asked.
    for (const bool remove_partial : {false, true}) {
        const std::string path = dir.file("table.dat");
        std::ofstream file = create_result_file(path);
        file << "part\n";
        file.flush();
        // Setting badbit after the flush leaves a real partial file on disk while the stream
        // reports failure to check_written.
        file.setstate(std::ios::badbit);
        const auto written = expect_fatal([&] { check_written(file, path, remove_partial); });
        EXPECT_EQ(written.status, 1);
        EXPECT_EQ(std::string(written.what()), "\n ERROR!\n The '" + path + "' file cannot be written.\n EXIT\n\n");
        EXPECT_EQ(file_is_readable(path), !remove_partial);
    }
}

}  // namespace
