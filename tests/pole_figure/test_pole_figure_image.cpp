// The pole-figure images as gnuplot renders them: the unit circles are drawn round, one per
// reflection, and the standard triangle of the inverse pole figure keeps its angles. The
// PNG is decoded here and the circles and the triangle found by their colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "png_image.hpp"
#include "test_support.hpp"

using namespace qorv_test;

namespace {

// The circles, the axis arrows across them and the triangle's outline are drawn in
// gnuplot's line type 7, #e51e10, a colour the palette does not hold: its reds have no blue.
// Slanted lines are smoothed into what lies under them, so a pixel counts when its colour
// lies near the line's and it keeps some blue.
bool line_colour(const unsigned char* p) {
    const int r = p[0] - 0xe5, g = p[1] - 0x1e, b = p[2] - 0x10;
    return r * r + g * g + b * b <= 80 * 80 && p[2] >= 8;
}

struct Box {
    int left, right, top, bottom;
    long pixels;
    double width() const { return right - left + 1; }
    double height() const { return bottom - top + 1; }
};

// The boxes around the connected runs (8 neighbours) of the line colour, each of at least
// `smallest` pixels, left to right.
std::vector<Box> line_figures(const Image& image, long smallest) {
    std::vector<char> seen(static_cast<std::size_t>(image.width) * image.height, 0);
    std::vector<Box> boxes;
    for (int y0 = 0; y0 < image.height; ++y0)
        for (int x0 = 0; x0 < image.width; ++x0) {
            if (seen[y0 * image.width + x0] || !line_colour(image.at(x0, y0))) continue;
            Box box{x0, x0, y0, y0, 0};
            std::vector<std::pair<int, int>> stack = {{x0, y0}};
            seen[y0 * image.width + x0] = 1;
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                ++box.pixels;
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int u = x + dx, v = y + dy;
                        if (u < 0 || v < 0 || u >= image.width || v >= image.height) continue;
                        if (seen[v * image.width + u] || !line_colour(image.at(u, v))) continue;
                        seen[v * image.width + u] = 1;
                        stack.push_back({u, v});
                    }
            }
            if (box.pixels >= smallest) boxes.push_back(box);
        }
    std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
    return boxes;
}

class PoleFigureImage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
        copy_materials(work.path());
        project("Cu", "200", "num_text = 1\ntype = peak\nfraction = 0.6\na = 10\nb = 5\ng = 0\nFWHM = 0.2\nm = y\n");
    }
    void project(const std::string& material, const std::string& hkl, const std::string& texture) {
        work.write("proj/qorv_pole_figure_data.dat", "h = " + hkl.substr(0, 1) + "\nk = " + hkl.substr(1, 1) +
                                                         "\nl = " + hkl.substr(2) + "\nresolution = 100\nmaximum = 0\n");
        work.write("proj/qorv_experimental_data.dat",
                   "material = " + material + "\nlambda = 0.154056\nLP = 0\ndistance = 300\n");
        work.write("proj/qorv_texture_data.dat", texture);
    }
    Image render(const std::vector<std::string>& options, const std::string& image) {
        std::vector<std::string> args = {"proj", "--plot=png"};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult r = run_program("qorv_pole_figure", args, work.path());
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // The scripts and temporary tables are gone.
        EXPECT_EQ(list_dir(work.path()), (std::vector<std::string>{"Materials_Data", "proj"}));
        return read_png(work.read("proj/" + image));
    }
    TempDir work;
};

// Acceptance: in the classic image and the new views the circle is as wide as it is high
// (within 2 %) and not a few stray pixels.
TEST_F(PoleFigureImage, UnitCircleIsRound) {
    struct Case {
        std::vector<std::string> options;
        int width, height;
    };
    const Case cases[] = {{{}, 1400, 800},
                          {{"--projection=equal-area"}, 700, 540},
                          {{"--projection=equal-area", "--contours=auto"}, 700, 540}};
    for (const Case& c : cases) {
        const Image image = render(c.options, "PF_200.png");
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        const std::vector<Box> figures = line_figures(image, 200);
        ASSERT_EQ(figures.size(), 1u);
        EXPECT_GT(figures[0].width(), 200.0);
        EXPECT_NEAR(figures[0].width() / figures[0].height(), 1.0, 0.02) << figures[0].width() << " x " << figures[0].height();
    }
}

// Acceptance: the side-by-side image holds one round disc per reflection, all of one size,
// in a row of up to four and in two rows from five on.
TEST_F(PoleFigureImage, OneDiscPerReflection) {
    struct Case {
        const char* reflections;
        const char* image;
        std::size_t discs;
        int rows;
    };
    const Case cases[] = {{"111,200,220", "PF_111_200_220.png", 3, 1}, {"111,200,220,311,222", "PF_111_200_220_311_222.png", 5, 2}};
    for (const Case& c : cases) {
        const Image image = render({std::string("--reflections=") + c.reflections, "--contours=auto"}, c.image);
        const std::vector<Box> discs = line_figures(image, 200);
        ASSERT_EQ(discs.size(), c.discs) << c.reflections;
        std::vector<int> tops;
        for (const Box& d : discs) {
            EXPECT_NEAR(d.width() / d.height(), 1.0, 0.02) << c.reflections;
            EXPECT_NEAR(d.width(), discs[0].width(), 2) << c.reflections;
            if (std::none_of(tops.begin(), tops.end(), [&](int t) { return std::abs(t - d.top) < 5; }))
                tops.push_back(d.top);
        }
        EXPECT_EQ(tops.size(), static_cast<std::size_t>(c.rows)) << c.reflections;
    }
}

// The standard triangle in the stereographic image keeps the angle at its centre corner
// (45 degrees for 001-101-111, 30 for 0001-2-1-10-10-10) and the ratio of its straight
// edges (|001 111| / |001 101| = tan(54.74 / 2) / tan(45 / 2) = 1.2497; both 1 for the
// hexagonal one). Its corners are the leftmost and the topmost outline pixels and the right
// end of the level edge.
TEST_F(PoleFigureImage, StandardTriangleKeepsItsShape) {
    struct Case {
        const char* material;
        const char* hkl;
        double angle, ratio;
    };
    for (const Case& c : {Case{"Cu", "200", 45, 1.2497}, Case{"Mg", "002", 30, 1.0}}) {
        project(c.material, c.hkl, "num_text = 1\ntype = peak\nfraction = 0.6\na = 0\nb = 0\ng = 0\nFWHM = 0.3\nm = y\n");
        const Image image = render({"--ipf=ND"}, "IPF_ND.png");
        const std::vector<Box> outline = line_figures(image, 200);
        ASSERT_EQ(outline.size(), 1u) << c.material;
        double lx = 1e9, ly = 0, tx = 0, ty = 1e9;  // leftmost and topmost
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                if (!line_colour(image.at(x, y))) continue;
                if (x < lx) lx = x, ly = y;
                if (y < ty) tx = x, ty = y;
            }
        double rx = -1, ry = ly;  // the right end of the level edge through the leftmost pixel
        for (int y = static_cast<int>(ly) - 1; y <= ly + 1; ++y)
            for (int x = 0; x < image.width; ++x)
                if (line_colour(image.at(x, y)) && x > rx) rx = x, ry = y;
        const double angle = std::atan2(ly - ty, tx - lx) * 180 / 3.141592653589793;
        EXPECT_NEAR(angle, c.angle, 1.0) << c.material;
        EXPECT_NEAR(std::hypot(tx - lx, ty - ly) / std::hypot(rx - lx, ry - ly), c.ratio, 0.02) << c.material;
    }
}

TEST_F(PoleFigureImage, SvgImagesToo) {
    for (const auto& [options, image] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--plot=svg", "--reflections=111,200"}, "PF_111_200.svg"}, {{"--plot=svg", "--ipf=RD"}, "IPF_RD.svg"}}) {
        std::vector<std::string> args = {"proj"};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult r = run_program("qorv_pole_figure", args, work.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string svg = work.read("proj/" + image);
        EXPECT_EQ(svg.rfind("<?xml", 0), 0u) << image;
        EXPECT_NE(svg.find("</svg>"), std::string::npos) << image;
    }
}

}  // namespace
