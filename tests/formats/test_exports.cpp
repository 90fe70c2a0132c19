// The exports of a computed pole figure: popLA .epf and three-column text, checked by
// column against the layout and read back by this library's own readers.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "pole_figure_files.hpp"
#include "test_support.hpp"

using qorv::formats::parse_epf;
using qorv::formats::parse_three_column;
using qorv::formats::PoleFigureData;
using qorv::formats::popla_epf_text;
using qorv::formats::three_column_text;
using qorv_test::expect_fatal;

namespace {

using Rings = std::vector<std::vector<double>>;

Rings uniform(double value) { return Rings(19, std::vector<double>(72, value)); }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The value in the 4-column field `n` (0-based) of a ring line.
int field(const std::string& line, int n) { return std::stoi(line.substr(1 + 4 * n, 4)); }

TEST(PoplaExport, HeaderAndRingsSitInTheirColumns) {
    Rings rings = uniform(1.0);
    rings[0][0] = 9.29;    // 929
    rings[0][1] = 10.07;   // 1007, runs into its neighbours
    rings[0][2] = 0.004;   // 0.4 rounds to 0
    rings[0][3] = 0.006;   // 0.6 rounds to 1
    rings[0][17] = 150.0;  // 15000 does not fit 4 columns: 9999
    rings[0][18] = -2.0;   // below 0: 0
    rings[0][71] = 0.5;    // last beta of the ring, 355
    rings[18][0] = 2.0;    // alpha = 90
    const std::string text = popla_epf_text("Cu, rolled 80 %", 1, 1, 1, rings);
    const std::vector<std::string> lines = lines_of(text);

    // Title, header, 19 rings of four lines, the closing blank line.
    ASSERT_EQ(lines.size(), 2u + 19u * 4u + 1u);
    EXPECT_EQ(lines[0], "Cu, rolled 80 %");
    EXPECT_EQ(lines[1], "(111)  5.0 90.0  5.0360.0 1 1 2-1 3  100    0");
    EXPECT_EQ(lines.back(), "");
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");

    // Three lines of 18 values and one of 19, each after one blank.
    for (int ring = 0; ring < 19; ++ring)
        for (int n = 0; n < 4; ++n) {
            const std::string& line = lines[2 + 4 * ring + n];
            EXPECT_EQ(line.size(), n < 3 ? 1u + 18u * 4u : 1u + 19u * 4u) << ring << " " << n;
            EXPECT_EQ(line[0], ' ');
        }
    const std::string& first = lines[2];
    EXPECT_EQ(first.substr(0, 17), "  9291007   0   1");
    EXPECT_EQ(field(first, 17), 9999);
    EXPECT_EQ(field(lines[3], 0), 0);     // beta 90
    EXPECT_EQ(field(lines[3], 1), 100);   // beta 95
    EXPECT_EQ(field(lines[5], 17), 50);   // beta 355, the 72nd value
    EXPECT_EQ(field(lines[5], 18), 929);  // beta 360 repeats beta 0
    EXPECT_EQ(field(lines[2 + 4 * 18], 0), 200);
    EXPECT_EQ(field(lines[2 + 4 * 18 + 3], 18), 200);
}

// Values chosen as whole hundredths read back exactly; many of them have four digits and
// run together with their neighbours.
TEST(PoplaExport, ReadsBackThroughThePoplaReader) {
    Rings rings(19, std::vector<double>(72));
    for (int i = 0; i < 19; ++i)
        for (int j = 0; j < 72; ++j) rings[i][j] = ((i * 72 + j) * 7 % 10000) / 100.0;
    for (const auto& hkl : {std::vector<int>{1, 1, 1}, {-1, 1, 3}, {2, -2, -4}}) {
        const std::string text = popla_epf_text("round trip", hkl[0], hkl[1], hkl[2], rings);
        const std::vector<PoleFigureData> pfs = parse_epf(text, "export.epf");
        ASSERT_EQ(pfs.size(), 1u);
        const PoleFigureData& pf = pfs[0];
        EXPECT_EQ(pf.title, "round trip");
        EXPECT_TRUE(pf.has_reflection);
        EXPECT_EQ(pf.h, hkl[0]);
        EXPECT_EQ(pf.k, hkl[1]);
        EXPECT_EQ(pf.l, hkl[2]);
        ASSERT_EQ(pf.intensity.size(), 19u * 72u);
        for (int i = 0; i < 19; ++i)
            for (int j = 0; j < 72; ++j) {
                const std::size_t p = static_cast<std::size_t>(i * 72 + j);
                EXPECT_DOUBLE_EQ(pf.alpha[p], 5.0 * i);
                EXPECT_DOUBLE_EQ(pf.beta[p], 5.0 * j);
                EXPECT_EQ(pf.intensity[p], (i * 72 + j) * 7 % 10000) << i << " " << j;
            }
    }
}

// Two exports in one file, one after the other, read as two pole figures.
TEST(PoplaExport, ExportsJoinIntoOneFileOfSeveralPoleFigures) {
    const std::string text =
        popla_epf_text("first", 1, 1, 1, uniform(1.0)) + popla_epf_text("second", 2, 0, 0, uniform(0.5));
    const std::vector<PoleFigureData> pfs = parse_epf(text, "two.epf");
    ASSERT_EQ(pfs.size(), 2u);
    EXPECT_EQ(pfs[0].title, "first");
    EXPECT_EQ(pfs[1].title, "second");
    EXPECT_EQ(pfs[1].h, 2);
    EXPECT_EQ(pfs[0].intensity.back(), 100);
    EXPECT_EQ(pfs[1].intensity.back(), 50);
}

// The title is one line of at most 80 bytes; a blank one would read as the blank line
// between pole figures, so it is never written blank.
TEST(PoplaExport, TitleIsOneLineOfAtMost80Bytes) {
    const struct {
        std::string title;
        std::string line;
    } cases[] = {
        {std::string(100, 'x'), std::string(80, 'x')},
        {"two\nlines\r", "two lines"},
        {std::string(79, 'a') + "\xc3\xa9", std::string(79, 'a')},  // a two-byte character is not cut in half
    };
    for (const auto& c : cases) EXPECT_EQ(lines_of(popla_epf_text(c.title, 1, 1, 1, uniform(1.0)))[0], c.line);
    for (const std::string blank : {"", "   ", "\n"}) {
        const std::string text = popla_epf_text(blank, 2, 2, 0, uniform(1.0));
        EXPECT_NE(lines_of(text)[0].find_first_not_of(' '), std::string::npos);
        const std::vector<PoleFigureData> pfs = parse_epf(text, "t.epf");
        ASSERT_EQ(pfs.size(), 1u);
        EXPECT_EQ(pfs[0].h, 2);
        EXPECT_EQ(pfs[0].intensity.size(), 19u * 72u);
    }
}

TEST(ThreeColumnExport, OneLinePerPointAfterTheHeader) {
    Rings rings = uniform(1.0);
    rings[0][1] = 1.0 / 3.0;
    rings[18][71] = 1234567.0;
    rings[7][9] = 0.0;
    const std::vector<std::string> lines = lines_of(three_column_text(rings));
    ASSERT_EQ(lines.size(), 1u + 19u * 72u);
    EXPECT_EQ(lines[0], "# alpha beta mrd");
    EXPECT_EQ(lines[1], "0 0 1");
    EXPECT_EQ(lines[2], "0 5 0.333333");
    EXPECT_EQ(lines[1 + 7 * 72 + 9], "35 45 0");
    EXPECT_EQ(lines.back(), "90 355 1.23457e+06");
}

TEST(ThreeColumnExport, ReadsBackThroughTheThreeColumnReader) {
    Rings rings(19, std::vector<double>(72));
    for (int i = 0; i < 19; ++i)
        for (int j = 0; j < 72; ++j) rings[i][j] = (i * 72 + j) * 0.125;  // at most 6 significant digits
    const PoleFigureData pf = parse_three_column(three_column_text(rings), "export.txt");
    EXPECT_FALSE(pf.has_reflection);
    ASSERT_EQ(pf.intensity.size(), 19u * 72u);
    for (int i = 0; i < 19; ++i)
        for (int j = 0; j < 72; ++j) {
            const std::size_t p = static_cast<std::size_t>(i * 72 + j);
            EXPECT_EQ(pf.alpha[p], 5.0 * i);
            EXPECT_EQ(pf.beta[p], 5.0 * j);
            EXPECT_EQ(pf.intensity[p], (i * 72 + j) * 0.125);
        }
}

// Rings of the wrong shape, values that are not finite and indices a popLA header cannot
// hold stop with status 1, for both writers where they apply.
TEST(Exports, RefuseWhatTheLayoutCannotHold) {
    Rings short_ring = uniform(1.0);
    short_ring[4].pop_back();
    Rings not_a_number = uniform(1.0);
    not_a_number[3][7] = std::nan("");
    Rings infinite = uniform(1.0);
    infinite[0][0] = HUGE_VAL;
    const struct {
        const char* name;
        Rings rings;
        const char* message;
    } cases[] = {
        {"18 rings", Rings(18, std::vector<double>(72, 1.0)), "needs 19 rings"},
        {"short ring", short_ring, "the ring at alpha = 20 holds 71"},
        {"nan", not_a_number, "not a finite number: alpha = 15, beta = 35"},
        {"inf", infinite, "not a finite number: alpha = 0, beta = 0"},
    };
    for (const auto& c : cases) {
        for (int writer = 0; writer < 2; ++writer) {
            const auto stop = expect_fatal([&] {
                if (writer == 0) popla_epf_text("t", 1, 1, 1, c.rings);
                if (writer == 1) three_column_text(c.rings);
            });
            EXPECT_EQ(stop.status, 1) << c.name;
            EXPECT_NE(std::string(stop.what()).find(c.message), std::string::npos) << c.name << ": " << stop.what();
        }
    }
    for (const auto& hkl : {std::vector<int>{10, 0, 0}, {0, -10, 0}, {0, 0, 12}}) {
        const auto stop = expect_fatal([&] { popla_epf_text("t", hkl[0], hkl[1], hkl[2], uniform(1.0)); });
        EXPECT_EQ(stop.status, 1);
    }
}

}  // namespace
