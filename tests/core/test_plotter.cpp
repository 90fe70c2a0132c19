/*
 * Checks run_gnuplot and reap_background_plots against a real gnuplot. Each fixture test writes a
 * small script into a temporary working directory, sets the plot mode on a RunContext and runs it
 * under an image name. It then inspects the PNG that appears under that name plus ".png". The
 * PlotterMissing tests run outside the fixture: they replace PATH so that gnuplot cannot be found
 * or cannot be executed, and compare the message printed on standard output.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "frame.hpp"
#include "plotter.hpp"
#include "test_support.hpp"

using namespace qorv;
using qorv_test::TempDir;

namespace {

// Runs in a temporary working directory (gnuplot scripts are relative to it).
class PlotterTest : public ::testing::Test {
protected:
    // GTEST_SKIP returns from SetUp before old_ is assigned, so old_ stays empty and TearDown then
    // leaves the working directory alone.
    void SetUp() override {
        if (!qorv_test::have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override {
        if (!old_.empty()) std::filesystem::current_path(old_);
    }
    // dir_ is built with the fixture, before SetUp runs, so the directory already exists when it
    // becomes the working directory.
    TempDir dir_;
    std::filesystem::path old_;
    RunContext context_;
};

TEST_F(PlotterTest, PngModeRendersAnImage) {
    context_.plot = PlotMode::Png;
    qorv_test::write_file("s.txt", "set title \"t\n plot sin(x)\npause -1\n");
    run_gnuplot(context_, "s.txt", "image");
    EXPECT_TRUE(qorv_test::is_png("image.png"));
}

TEST_F(PlotterTest, BackgroundRunIsReaped) {
    context_.plot = PlotMode::Png;
    qorv_test::write_file("s.txt", "plot x\npause -1\n");
    // The true argument runs gnuplot in the background; the test expects reap_background_plots to
    // leave context_.background_plots empty and the image finished.
    run_gnuplot(context_, "s.txt", "bg", true);
    reap_background_plots(context_);
    EXPECT_TRUE(context_.background_plots.empty());
    EXPECT_TRUE(qorv_test::is_png("bg.png"));
}

TEST_F(PlotterTest, LabelWithQuoteAndLineBreakStaysInsideItsString) {
    context_.plot = PlotMode::Png;
    const std::string hostile = "1'\nsystem('touch escaped')\nset label '";
    // If the literal did not keep the quote and line break inside one gnuplot string, the system()
    // line would run as a command and create the file escaped, which the last check rules out.
    qorv_test::write_file("s.txt", "set label " + gnuplot_string_literal(hostile) + " at 0,0\nplot x\npause -1\n");
    run_gnuplot(context_, "s.txt", "quoted");
    EXPECT_TRUE(qorv_test::is_png("quoted.png"));
    EXPECT_FALSE(qorv_test::file_exists("escaped"));
}

TEST_F(PlotterTest, ImageNameWithQuoteIsPassedSafely) {
    context_.plot = PlotMode::Png;
    qorv_test::write_file("s.txt", "plot x\npause -1\n");
    // The quote must reach gnuplot intact, since the image is expected under exactly it's.png.
    run_gnuplot(context_, "s.txt", "it's");
    EXPECT_TRUE(qorv_test::is_png("it's.png"));
}

TEST_F(PlotterTest, NoneModeStartsNothing) {
    context_.plot = PlotMode::None;
    // The script would write none.png by itself if gnuplot ran, so the test expects None mode to
    // start no process at all.
    qorv_test::write_file("s.txt", "set terminal pngcairo\nset output 'none.png'\nplot x\n");
    run_gnuplot(context_, "s.txt", "none");
    EXPECT_FALSE(qorv_test::file_exists("none.png"));
}

TEST_F(PlotterTest, WindowModeWithEmptyInputReturns) {
    // Without a display gnuplot draws on its default terminal; "pause -1" returns at the
    // end of standard input, so the waiting call comes back.
    context_.plot = PlotMode::Window;
    qorv_test::write_file("s.txt", "set terminal dumb\nplot x\npause -1\n");
    // freopen replaces stdin for the rest of this test process, not only for this test.
    std::FILE* null_in = std::freopen("/dev/null", "r", stdin);
    ASSERT_NE(null_in, nullptr);
    run_gnuplot(context_, "s.txt", "window");
    SUCCEED();
}

}  // namespace

namespace {

TEST(PlotterMissing, GnuplotNotOnThePathIsReported) {
    qorv::RunContext context;
    context.plot = qorv::PlotMode::Png;
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // PATH is saved before the change and restored only after the captured output is read, so
    // later tests still see the real search path.
    setenv("PATH", "/nonexistent-qorv", 1);
    ::testing::internal::CaptureStdout();
    qorv::run_gnuplot(context, "s.txt", "x");
    std::string out = ::testing::internal::GetCapturedStdout();
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(out, "\n gnuplot was not found on the search path; no plot is shown.\n");
}

TEST(PlotterMissing, GnuplotThatCannotBeStartedIsReported) {
    // A gnuplot on the path that is not executable (as a half-installed one may be).
    qorv_test::TempDir bin;
    bin.write("gnuplot", "#!/bin/sh\nexit 0\n");
    // Mode 0644 leaves the file readable but not executable, so starting it fails with EACCES,
    // whose text appears in the expected message.
    chmod(bin.file("gnuplot").c_str(), 0644);
    qorv::RunContext context;
    context.plot = qorv::PlotMode::Png;
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", bin.path().c_str(), 1);
    ::testing::internal::CaptureStdout();
    qorv::run_gnuplot(context, "s.txt", "x");
    std::string out = ::testing::internal::GetCapturedStdout();
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(out, "\n gnuplot could not be started (Permission denied); no plot is shown.\n");
}

}  // namespace
