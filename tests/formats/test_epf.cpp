// Reading .epf files: popLA (fixed columns) and LaboTex (free format), told apart by
// their content.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pole_figure_files.hpp"

using qorv::formats::parse_epf;
using qorv::formats::PoleFigureData;

namespace {

std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

struct Point {
    double alpha, beta, intensity;
};

void expect_points(const PoleFigureData& pf, const std::vector<Point>& points) {
    ASSERT_EQ(pf.alpha.size(), points.size());
    ASSERT_EQ(pf.beta.size(), points.size());
    ASSERT_EQ(pf.intensity.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_DOUBLE_EQ(pf.alpha[i], points[i].alpha) << "point " << i;
        EXPECT_DOUBLE_EQ(pf.beta[i], points[i].beta) << "point " << i;
        EXPECT_EQ(pf.intensity[i], points[i].intensity) << "point " << i;
    }
}

// Three pole figures. The first: rings alpha = 0, 45, 90 of 19 values (beta = 0 ... 360 in
// 20 degree steps, the last repeating the first), 18 on one line and the repeat on the next,
// with values of 1000 and more running into their neighbours. The second: a minus sign in
// the reflection pushes the grid fields one column to the right; one line per ring. The
// third: a half circle (beta up to 240), which has no repeated value.
const char* const kPopla =
    "Cu sheet A, (111)\n"
    "(111) 45.0 90.0 20.0360.0 1 1 2-1 3  100    0\n"
    "  100 110 120 130 140 150 160 170 180 190 200 210 220 230 240 250 260 270\n"
    "  100\n"
    "  9291007 9711052   0   599991000  42   7   8   9  10  11  12  13  14  15\n"
    "  929\n"
    "   50  50  50  50  50  50  50  50  50  50  50  50  50  50  50  50  50  50\n"
    "   50\n"
    "\n"
    "Cu sheet A, (1-13)\n"
    "(1-13) 90.0 90.0 90.0360.0 1 1 2-1 3  100    0\n"
    " 15002500350045001500\n"
    "    0   1  10 100   0\n"
    "\n"
    "\n"
    "half circle\n"
    "(-113) 10.0  0.0120.0240.0\n"
    "    7   8   9\n";

TEST(PoplaEpf, ReadsEveryPoleFigureWithItsGridAndColumnValues) {
    for (const std::string& text : {std::string(kPopla), with_crlf(kPopla)}) {
        const std::vector<PoleFigureData> pfs = parse_epf(text, "sheet.epf");
        ASSERT_EQ(pfs.size(), 3u);

        const PoleFigureData& a = pfs[0];
        EXPECT_EQ(a.source, "sheet.epf");
        EXPECT_EQ(a.title, "Cu sheet A, (111)");
        EXPECT_TRUE(a.has_reflection);
        EXPECT_EQ(a.h, 1);
        EXPECT_EQ(a.k, 1);
        EXPECT_EQ(a.l, 1);
        EXPECT_EQ(a.wavelength, 0.0);
        const double ring45[18] = {929, 1007, 971, 1052, 0, 5, 9999, 1000, 42, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        std::vector<Point> points;
        for (int j = 0; j < 18; ++j) points.push_back({0, 20.0 * j, 100.0 + 10 * j});
        for (int j = 0; j < 18; ++j) points.push_back({45, 20.0 * j, ring45[j]});
        for (int j = 0; j < 18; ++j) points.push_back({90, 20.0 * j, 50});
        expect_points(a, points);

        const PoleFigureData& b = pfs[1];
        EXPECT_EQ(b.title, "Cu sheet A, (1-13)");
        EXPECT_EQ(b.h, 1);
        EXPECT_EQ(b.k, -1);
        EXPECT_EQ(b.l, 3);
        expect_points(b, {{0, 0, 1500}, {0, 90, 2500}, {0, 180, 3500}, {0, 270, 4500},
                          {90, 0, 0}, {90, 90, 1}, {90, 180, 10}, {90, 270, 100}});

        const PoleFigureData& c = pfs[2];
        EXPECT_EQ(c.title, "half circle");
        EXPECT_EQ(c.h, -1);
        EXPECT_EQ(c.k, 1);
        EXPECT_EQ(c.l, 3);
        expect_points(c, {{0, 0, 7}, {0, 120, 8}, {0, 240, 9}});
    }
}

// A ring may be written on lines of any length as long as the values keep their columns:
// 19 values on one line, as the last line of a ring often holds them.
TEST(PoplaEpf, ARingMaySpreadOverLinesOfAnyLength) {
    const std::string text =
        "one line per ring\n"
        "(200) 90.0 90.0 20.0360.0\n"
        "    1   2   3   4   5   6   7   8   9  10  11  12  13  14  15  16  17  18   1\n"
        "    0   0   0   0   0   0   0   0   0   0\n"
        "    0   0   0   0   0   0   0   0   0\n";
    const std::vector<PoleFigureData> pfs = parse_epf(text, "r.epf");
    ASSERT_EQ(pfs.size(), 1u);
    ASSERT_EQ(pfs[0].intensity.size(), 36u);
    for (int j = 0; j < 18; ++j) {
        EXPECT_EQ(pfs[0].intensity[j], j + 1.0);
        EXPECT_EQ(pfs[0].intensity[18 + j], 0.0);
        EXPECT_EQ(pfs[0].alpha[18 + j], 90.0);
    }
}

// LaboTex: two pole figures. The first: alpha 0, 15, 30 and beta 0, 90, 180, 270 (no
// repeat), values spread over lines of 8 regardless of rings. The second starts at alpha 5
// and runs beta 0 ... 360, so its last value of each ring repeats the first and is left out.
const char* const kLabotex =
    "LaboTex sample\n"
    "rolled copper\n"
    "Structure Code   a   b   c   ALPHA   BETA   GAMMA\n"
    "7   3.6149   3.6149   3.6149   90   90   90\n"
    "2   number of Pole figures\n"
    "2TH   A-first   A-last   A-step   B-first   B-last   B-step   scan   H   K   L   Background/Figure\n"
    "43.30   0   30   15   0   270   90   1   1   1   1   0\n"
    "50.43\t5\t20\t15\t0\t360\t120\t1\t-1\t1\t3\t0\n"
    "1.5 2.5 3.5 4.5 10 20 30 40\n"
    "0 0.25 1e2 7\n"
    "5 6 7 5 8 9 10 8\n";

TEST(LabotexEpf, ReadsTheHeaderLinesAndTheFreeFormatValues) {
    for (const std::string& text : {std::string(kLabotex), with_crlf(kLabotex)}) {
        const std::vector<PoleFigureData> pfs = parse_epf(text, "lt.epf");
        ASSERT_EQ(pfs.size(), 2u);
        EXPECT_EQ(pfs[0].title, "LaboTex sample");
        EXPECT_EQ(pfs[0].source, "lt.epf");
        EXPECT_TRUE(pfs[0].has_reflection);
        EXPECT_EQ(pfs[0].h, 1);
        EXPECT_EQ(pfs[0].k, 1);
        EXPECT_EQ(pfs[0].l, 1);
        expect_points(pfs[0], {{0, 0, 1.5}, {0, 90, 2.5}, {0, 180, 3.5}, {0, 270, 4.5},
                               {15, 0, 10}, {15, 90, 20}, {15, 180, 30}, {15, 270, 40},
                               {30, 0, 0}, {30, 90, 0.25}, {30, 180, 100}, {30, 270, 7}});
        EXPECT_EQ(pfs[1].h, -1);
        EXPECT_EQ(pfs[1].k, 1);
        EXPECT_EQ(pfs[1].l, 3);
        expect_points(pfs[1], {{5, 0, 5}, {5, 120, 6}, {5, 240, 7}, {20, 0, 8}, {20, 120, 9}, {20, 240, 10}});
    }
}

// The count alone on the fifth line is still LaboTex when the column labels follow.
TEST(LabotexEpf, ACountWithoutTextIsRecognisedByTheColumnLabels) {
    const std::string text =
        "t1\nt2\nlabels\nvalues\n1\n2th A-first A-last A-step B-first B-last B-step scan H K L B\n"
        "38.5 0 0 5 0 10 5 1 2 0 0 0\n3 4 5\n";
    const std::vector<PoleFigureData> pfs = parse_epf(text, "lt.epf");
    ASSERT_EQ(pfs.size(), 1u);
    EXPECT_EQ(pfs[0].h, 2);
    expect_points(pfs[0], {{0, 0, 3}, {0, 5, 4}, {0, 10, 5}});
}

}  // namespace
