// Every shipped example, run by its program: the values the program echoes are the values
// its labelled files say. A label holding an '=' would shift the value that is read, so
// every labelled line of an example has exactly one '='.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"

using namespace qorv_test;

namespace {

struct Entry {
    std::string name, value, where;
};

std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A value as the programs echo it: numbers in the default stream format, texts as they are.
std::string echo_form(const std::string& token) {
    char* end = nullptr;
    const double number = std::strtod(token.c_str(), &end);
    if (token.empty() || *end != '\0') return token;
    std::ostringstream s;
    s << number;
    return s.str();
}

// The entries of a labelled file read line by line: the name is the label up to its first
// '(' or '[', the value the first word after the last '='.
std::vector<Entry> file_entries(const std::string& path, const std::string& shown) {
    std::vector<Entry> entries;
    std::istringstream in(read_file(path));
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string where = shown + ", line " + std::to_string(number);
        EXPECT_EQ(line.find('=', equals + 1), std::string::npos) << where << " has an '=' in its label: " << line;
        const std::string label = line.substr(0, equals);
        std::istringstream rest(line.substr(line.rfind('=') + 1));
        std::string value;
        rest >> value;
        entries.push_back({trim(label.substr(0, label.find_first_of("(["))), echo_form(value), where});
    }
    return entries;
}

// The console's "name = value" lines: every value of a name, in order.
std::map<std::string, std::vector<std::string>> echoed_values(const std::string& console) {
    std::map<std::string, std::vector<std::string>> values;
    std::istringstream in(console);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t equals = line.find(" = ");
        if (equals == std::string::npos) continue;
        std::istringstream rest(line.substr(equals + 3));
        std::string value;
        rest >> value;
        values[trim(line.substr(0, equals))].push_back(value);
    }
    return values;
}

std::string program_of(const std::string& example) {
    for (const char* program : {"pole_figure", "detector", "scan", "mc_fit", "schmid"})
        if (example.rfind(std::string(program) + "_", 0) == 0) return std::string("qorv_") + program;
    return "";
}

}  // namespace

TEST(ShippedExamples, EchoWhatTheirFilesSay) {
    int examples = 0;
    for (const std::string& example : list_dir(source_path("examples"))) {
        // Shared data, the library guide's programs, the batch example and loose files.
        if (example == "Materials_Data" || example == "library" || example == "batch" ||
            !std::filesystem::is_directory(source_path("examples/" + example)))
            continue;
        const std::string program = program_of(example);
        ASSERT_FALSE(program.empty()) << "no program for the example " << example;
        ASSERT_TRUE(file_exists(program_path(program))) << program << " is not built";
        ++examples;

        TempDir work;
        copy_materials(work.path());
        copy_example(example, work.path(), example);
        const RunResult r = run_program(program, {example, "--plot=none", "--no-wait"}, work.path());
        ASSERT_EQ(r.status, 0) << example << "\n" << r.out;
        const std::map<std::string, std::vector<std::string>> echoed = echoed_values(r.out);

        // The labelled parameter files; the programs read them in this order of entries.
        std::map<std::string, std::size_t> seen;
        for (const std::string& name : list_dir(source_path("examples/" + example))) {
            if (name.rfind("qorv_", 0) != 0 || name.size() < 9 || name.substr(name.size() - 9) != "_data.dat") continue;
            for (const Entry& e : file_entries(source_path("examples/" + example + "/" + name), example + "/" + name)) {
                const auto values = echoed.find(e.name);
                if (values == echoed.end()) continue;  // a value the program does not echo
                const std::size_t index = seen[e.name]++;
                ASSERT_LT(index, values->second.size()) << e.where << ": " << e.name << " is echoed fewer times";
                // The scan echoes the share the other components may have: 100 - tolerance.
                const std::string expected = program == "qorv_scan" && e.name == "tolerance"
                                                 ? echo_form(std::to_string(100.0 - std::stod(e.value)))
                                                 : e.value;
                EXPECT_EQ(values->second[index], expected) << e.where << ": " << e.name;
            }
        }
    }
    EXPECT_GE(examples, 5);
}
