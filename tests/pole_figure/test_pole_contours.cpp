// Contour lines of the pole figure: the levels asked for, the lines traced on the grid and
// their table.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "frame.hpp"
#include "pole_contours.hpp"
#include "pole_test_models.hpp"
#include "test_support.hpp"

using namespace qorv;

namespace {

TEST(ContourOption, AutoOrAscendingLevels) {
    EXPECT_TRUE(parse_contours_option("auto").automatic);
    struct Case {
        const char* value;
        std::vector<double> levels;
    };
    for (const Case& c : {Case{"1,2,4", {1, 2, 4}}, Case{"4,0.5,2,2", {0.5, 2, 4}}, Case{"1.5", {1.5}},
                          Case{"1e1,3", {3, 10}}}) {
        const ContourRequest r = parse_contours_option(c.value);
        EXPECT_FALSE(r.automatic) << c.value;
        EXPECT_EQ(r.levels, c.levels) << c.value;
    }
    for (const char* bad : {"", "0", "-1", "1,-2", "a", "1,,2", "1,", ",1", "nan", "inf", "2x", "Auto"}) {
        const qorv_test::FatalStop stop = qorv_test::expect_fatal([&] { parse_contours_option(bad); });
        EXPECT_EQ(stop.status, status::usage) << bad;
        EXPECT_NE(std::string(stop.what()).find("--contours takes auto or m.r.d. levels above 0 separated by "
                                                "commas (1,2,4), not: " + std::string(bad)),
                  std::string::npos);
    }
}

TEST(ContourOption, AutoDoublesFromOneUpToTheMaximum) {
    const ContourRequest automatic;
    EXPECT_EQ(contour_levels(automatic, 0.9), std::vector<double>{});
    EXPECT_EQ(contour_levels(automatic, 1.0), (std::vector<double>{1}));
    EXPECT_EQ(contour_levels(automatic, 5.3), (std::vector<double>{1, 2, 4}));
    EXPECT_EQ(contour_levels(automatic, 8.0), (std::vector<double>{1, 2, 4, 8}));
    EXPECT_EQ(contour_levels(parse_contours_option("3,50"), 5.3), (std::vector<double>{3, 50}));  // as listed
}

// A grid of c intervals holding field(x, y) inside the circle and 0 on and outside it, as
// compute_pole_figure leaves it.
PoleFigureResult field_grid(int c, const std::function<double(double, double)>& field) {
    PoleFigureResult r;
    r.resolution = c;
    r.values.assign(static_cast<std::size_t>((c + 1) * (c + 1)), 0.0);
    for (int j = 0; j <= c; ++j)
        for (int k = 0; k <= c; ++k) {
            const double x = grid_coordinate(j, c), y = grid_coordinate(k, c);
            if (x * x + y * y < 1.0) r.values[j * (c + 1) + k] = field(x, y);
        }
    return r;
}

bool closed(const ContourLine& line) {
    return line.points.size() > 2 && line.points.front().x == line.points.back().x &&
           line.points.front().y == line.points.back().y;
}

// 10 (1 - r^2) crosses level L on the circle of radius sqrt(1 - L / 10): one closed line
// once around the centre. Linear interpolation along a cell edge is off the field by at most
// h^2 / 8 |f''| = 0.001 (h = 0.02), which puts the crossing 0.001 / |grad f| = 5e-5 / r
// off the circle.
TEST(ContourLines, RoundFieldGivesCirclesAtTheirRadius) {
    const PoleFigureResult grid = field_grid(100, [](double x, double y) { return 10 * (1 - x * x - y * y); });
    const std::vector<double> levels = {2.5, 5, 7.5};
    const std::vector<ContourLine> lines = pole_figure_contours(grid, levels);
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ContourLine& line = lines[i];
        EXPECT_EQ(line.level, levels[i]);
        EXPECT_TRUE(closed(line)) << line.level;
        const double radius = std::sqrt(1 - line.level / 10);
        double turned = 0.0;
        for (std::size_t p = 0; p < line.points.size(); ++p) {
            const DiscPoint& q = line.points[p];
            EXPECT_NEAR(std::hypot(q.x, q.y), radius, 1e-4) << line.level;
            if (p == 0) continue;
            const DiscPoint& before = line.points[p - 1];
            turned += std::remainder(std::atan2(q.y, q.x) - std::atan2(before.y, before.x), 2 * kPi);
        }
        EXPECT_NEAR(std::fabs(turned), 2 * kPi, 1e-9) << line.level;
    }
    EXPECT_EQ(contour_blocks(lines).size(), 3u);
}

// The zeros outside the circle are no part of the pole figure: a level between them and
// the density inside draws nothing along the rim. A level crossed near the rim stops
// within a cell of it, open.
TEST(ContourLines, TheRimIsNoContour) {
    const PoleFigureResult flat = field_grid(60, [](double, double) { return 3.0; });
    EXPECT_TRUE(pole_figure_contours(flat, {1, 2}).empty());

    const PoleFigureResult round = field_grid(100, [](double x, double y) { return 10 * (1 - x * x - y * y); });
    const std::vector<ContourLine> near_rim = pole_figure_contours(round, {0.5});  // radius sqrt(0.95)
    ASSERT_FALSE(near_rim.empty());
    for (const ContourLine& line : near_rim) {
        EXPECT_FALSE(closed(line));
        for (const DiscPoint& p : line.points) EXPECT_NEAR(std::hypot(p.x, p.y), std::sqrt(0.95), 1e-4);
    }
}

// Two nodes of value v on a diagonal, all others 0, level 0.5: the cell between them is a
// saddle. With v = 1 its middle (v / 2) is at the level, counts as above, and joins them
// into one region inside one line of 8 crossings; with v = 0.9 it lies below and each node
// has a line of its own, 4 crossings around it at (v - 0.5) / v of the way from it.
TEST(ContourLines, SaddleCellsFollowTheirMiddle) {
    struct Case {
        double v;
        std::size_t lines, points;
    };
    for (const Case& c : {Case{1.0, 1, 9}, Case{0.9, 2, 5}}) {
        const int n = 8;  // nodes 0.25 apart; the two at (-0.25, -0.25) and (0, 0)
        PoleFigureResult grid = field_grid(n, [](double, double) { return 0.0; });
        grid.values[3 * (n + 1) + 3] = c.v;
        grid.values[4 * (n + 1) + 4] = c.v;
        const std::vector<ContourLine> lines = pole_figure_contours(grid, {0.5});
        ASSERT_EQ(lines.size(), c.lines) << c.v;
        const double reach = 0.25 * (c.v - 0.5) / c.v;
        for (const ContourLine& line : lines) {
            EXPECT_TRUE(closed(line));
            EXPECT_EQ(line.points.size(), c.points);
            for (const DiscPoint& p : line.points) {
                // On an edge from one of the two nodes, `reach` away from it.
                const double from_first = std::hypot(p.x + 0.25, p.y + 0.25), from_second = std::hypot(p.x, p.y);
                EXPECT_NEAR(std::min(from_first, from_second), reach, 1e-12) << p.x << "," << p.y;
            }
        }
    }
}

TEST(ContourTable, OneGnuplotBlockPerLineAndTheLevelsOfEachAsIndexRanges) {
    const std::vector<ContourLine> lines = {{1, {{0, 0}, {0.5, 0}}},
                                            {1, {{0.1, 0.1}, {0.2, 0.2}, {0.1, 0.1}}},
                                            {2, {{-0.5, 0.25}, {-0.5, 0.5}}},
                                            {4, {{0.3, 0.3}, {0.4, 0.3}}},
                                            {4, {{0.6, 0.1}, {0.7, 0.1}}},
                                            {4, {{-0.6, -0.1}, {-0.7, -0.1}}}};
    const std::vector<ContourBlocks> blocks = contour_blocks(lines);
    ASSERT_EQ(blocks.size(), 3u);
    const int expected[3][3] = {{1, 0, 1}, {2, 2, 2}, {4, 3, 5}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(blocks[i].level, expected[i][0]);
        EXPECT_EQ(blocks[i].first, expected[i][1]);
        EXPECT_EQ(blocks[i].last, expected[i][2]);
    }

    const std::string text = contour_table_text(lines, {1, 2, 4, 8}, "111", Projection::EqualArea);
    EXPECT_EQ(text.rfind("# Contour lines of the {111} pole figure, equal-area projection: x, y, level (m.r.d.)\n"
                         "# levels: 1 2 4 8\n",
                         0),
              0u);
    // gnuplot's blocks: runs of data lines between two blank lines in a row.
    std::vector<std::vector<std::vector<double>>> read;
    std::vector<std::vector<double>> block;
    int blanks = 0;
    for (const std::vector<double>& row : pole_test::table_rows(text)) {
        if (row.empty()) {
            if (++blanks == 2 && !block.empty()) {
                read.push_back(block);
                block.clear();
            }
            continue;
        }
        blanks = 0;
        block.push_back(row);
    }
    EXPECT_TRUE(block.empty());  // the last block ends with its two blank lines too
    ASSERT_EQ(read.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(read[i].size(), lines[i].points.size());
        for (std::size_t p = 0; p < read[i].size(); ++p)
            EXPECT_EQ(read[i][p], (std::vector<double>{lines[i].points[p].x, lines[i].points[p].y, lines[i].level}));
    }
    EXPECT_EQ(contour_table_text({}, {}, "200", Projection::Stereographic),
              "# Contour lines of the {200} pole figure, stereographic projection: x, y, level (m.r.d.)\n"
              "# levels:\n# one block per line, two blank lines after each\n");
}

}  // namespace
