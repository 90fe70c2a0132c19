// Every program's run as a library call: twice in one process, on different numbers of
// threads, with a stopped run in between, giving the same console text and the same
// tables both times.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

#include "detector_program.hpp"
#include "mc_fit_program.hpp"
#include "pole_figure_program.hpp"
#include "scan_program.hpp"
#include "schmid_program.hpp"
#include "test_support.hpp"

namespace {

using qorv_test::TempDir;

struct Outcome {
    int status = 0;
    std::string console;
    std::map<std::string, std::string> files;  // the project folder after the run
};

// A run in `work` (the working directory while it lasts) on a fresh copy of `example`
// under its own name (the fit's project names its measured files by that path).
Outcome run_in(const TempDir& work, const std::string& example, const qorv::ProgramRun& run,
               qorv::RunContext& context) {
    std::filesystem::remove_all(work.file(example));
    qorv_test::copy_example(example, work.path(), example);
    Outcome o;
    ::testing::internal::CaptureStdout();
    qorv_test::in_directory(work.path(), [&] {
        try {
            o.status = run(example, context);
        } catch (const qorv::Error& stop) {
            ADD_FAILURE() << example << " stopped: " << stop.what();
            o.status = stop.status;
        }
    });
    o.console = ::testing::internal::GetCapturedStdout();
    for (const std::string& name : qorv_test::list_dir(work.file(example)))
        o.files[name] = work.read(example + "/" + name);
    return o;
}

// The console without the lines that report times.
std::string without_times(const std::string& console) {
    std::istringstream in(console);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.find("time") == std::string::npos) kept += line + "\n";
    return kept;
}

TEST(RunsInProcess, EveryProgramRunsTwiceWithAStoppedRunBetween) {
    struct Case {
        const char* example;
        qorv::ProgramRun run;
        const char* required;  // a file whose absence stops the run
    };
    const Case cases[] = {
        {"pole_figure_cu", qorv::run_pole_figure, "qorv_texture_data.dat"},
        {"detector_cu_1d", qorv::run_detector, "qorv_plot_data.dat"},
        {"scan_cu", qorv::run_scan, "qorv_scan_data.dat"},
        {"mc_fit_cu", qorv::run_mc_fit, "qorv_fit.dat"},
        {"schmid_cu", qorv::run_schmid, "qorv_texture_data.dat"},
    };
    for (const Case& c : cases) {
        TempDir work;
        qorv_test::copy_materials(work.path());
        // Each run has a context of its own, with its own number of threads; the results
        // do not depend on it.
        qorv::RunContext one_thread;
        one_thread.threads = 1;
        const Outcome first = run_in(work, c.example, c.run, one_thread);
        ASSERT_EQ(first.status, 0) << c.example << first.console;

        // A run that stops part way comes back as an error, not as the end of the process.
        bool stopped = false;
        std::filesystem::remove_all(work.file(c.example));
        qorv_test::copy_example(c.example, work.path(), c.example);
        std::filesystem::remove(work.file(std::string(c.example) + "/" + c.required));
        ::testing::internal::CaptureStdout();
        qorv_test::in_directory(work.path(), [&] {
            try {
                qorv::RunContext stopped_run;
                stopped_run.threads = 2;
                c.run(c.example, stopped_run);
            } catch (const qorv::Error& stop) {
                stopped = true;
                EXPECT_EQ(stop.status, 1) << c.example;
                EXPECT_NE(std::string(stop.what()).find(c.required), std::string::npos) << c.example << stop.what();
            }
        });
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(stopped) << c.example;

        qorv::RunContext three_threads;
        three_threads.threads = 3;
        const Outcome second = run_in(work, c.example, c.run, three_threads);
        EXPECT_EQ(three_threads.threads, 3) << c.example;  // a run leaves its context's options as given
        EXPECT_TRUE(three_threads.background_plots.empty()) << c.example;
        EXPECT_EQ(second.status, first.status) << c.example;
        EXPECT_EQ(without_times(second.console), without_times(first.console)) << c.example;
        EXPECT_EQ(second.files.size(), first.files.size()) << c.example;
        for (const auto& [name, content] : first.files) {
            if (name == "WSSR-time.dat") continue;  // holds times
            EXPECT_TRUE(second.files.count(name) && second.files.at(name) == content) << c.example << " " << name;
        }
    }
}

}  // namespace
