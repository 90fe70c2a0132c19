// The image of several pole figures: the reflections it takes, its layout and the table its
// colour map is drawn from.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "frame.hpp"
#include "pole_panels.hpp"
#include "pole_test_models.hpp"
#include "test_support.hpp"

using namespace qorv;

namespace {

TEST(ReflectionsOption, ThreeDigitReflectionsEachOnce) {
    EXPECT_EQ(parse_reflections_option("111"), std::vector<std::string>{"111"});
    EXPECT_EQ(parse_reflections_option("111,200,220"), (std::vector<std::string>{"111", "200", "220"}));
    EXPECT_EQ(parse_reflections_option("111,200,220,311,222,331,420,000").size(), 8u);
    for (const char* bad : {"", "11", "1111", "1-11", "111,", ",111", "111,,200", "111,111", "abc",
                            "111,200,220,311,222,331,420,422,511"}) {
        const qorv_test::FatalStop stop = qorv_test::expect_fatal([&] { parse_reflections_option(bad); });
        EXPECT_EQ(stop.status, status::usage) << bad;
        EXPECT_NE(std::string(stop.what()).find("--reflections takes up to 8 different reflections of three digits "
                                                "separated by commas (111,200,220), not: " + std::string(bad)),
                  std::string::npos);
    }
}

TEST(PanelLayout, UpToFourInARowThenTwoRows) {
    struct Case {
        int count, columns, rows;
    };
    for (const Case& c : {Case{1, 1, 1}, Case{3, 3, 1}, Case{4, 4, 1}, Case{5, 3, 2}, Case{8, 4, 2}}) {
        const PanelLayout layout = pole_panel_layout(c.count);
        EXPECT_EQ(layout.columns, c.columns) << c.count;
        EXPECT_EQ(layout.rows, c.rows) << c.count;
        EXPECT_EQ(layout.width, 500 * c.columns + 200) << c.count;
        EXPECT_EQ(layout.height, 40 + 500 * c.rows) << c.count;
    }
}

// Inside the circle the table holds the grid; outside it the density of the opposite
// direction, which a plane normal shares with its own (the pole figure is centrosymmetric):
// at the node (x, y) outside, of direction v, the density at -v.
TEST(PanelTable, GridInsideAndTheOppositeDirectionOutside) {
    const TextureTable table =
        pole_test::texture({{"peak", 0.4, 20, 30, 40, 0.25}, {"fiber", 0.3, 0, 40, 0, 0.3, "y_vec"}});
    for (Projection projection : {Projection::Stereographic, Projection::EqualArea}) {
        for (double maximum : {0.0, 3.0}) {
            PanelFigure figure;
            figure.model = pole_test::reflection_model(CrystalSystem::Cubic, 2, 2, 0, table, pole_test::norms(table));
            figure.result = compute_pole_figure(figure.model, 30, maximum, projection, 1);
            std::ostringstream text;
            write_pole_panel_table(figure, projection, text);
            std::size_t nodes = 0;
            for (const std::vector<double>& row : pole_test::table_rows(text.str())) {
                if (row.empty()) continue;
                const int j = static_cast<int>(std::lround((row[0] + 1) * 15));
                const int k = static_cast<int>(std::lround((row[1] + 1) * 15));
                ++nodes;
                if (inside_disc(grid_coordinate(j, 30), grid_coordinate(k, 30))) {
                    EXPECT_NEAR(row[2], figure.result.value(j, k), 1e-5 * row[2]);
                    continue;
                }
                const Vec3 v = disc_direction(projection, grid_coordinate(j, 30), grid_coordinate(k, 30));
                if (v.z > -1e-9) continue;  // -v on the rim, outside pole_density's open disc
                // -v at its stereographic point, through the straightforward density.
                double expected = pole_density(figure.model, -v.x / (1 - v.z), -v.y / (1 - v.z));
                if (maximum > 0) expected = std::min(expected, maximum);
                EXPECT_NEAR(row[2], expected, 1e-5 * expected) << projection_name(projection) << " " << j << "," << k;
            }
            EXPECT_EQ(nodes, 31u * 31u);
        }
    }
}

}  // namespace
