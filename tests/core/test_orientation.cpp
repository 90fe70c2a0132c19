/*
 * Tests the orientation code: Euler rotations of vectors and their matrix form, 3x3 matrix
 * products, crystal plane normals with their spacing d and listed N, and the check that a length
 * lies within a band around 1. It also covers the builders of pole-figure and laboratory normals
 * and their listings. Each builder, pole_figure_normals and laboratory_normals, returns a value
 * that a writer turns into text, while the list_ forms compute and write in one call. The tests
 * check that both routes give the same vectors and text, and what a stop on a normal off unit
 * length leaves behind. Component 0 of a TextureTable gets no rotated normals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "orientation.hpp"
#include "test_support.hpp"

using namespace qorv;
using qorv_test::expect_fatal;

namespace {

// Compares each coordinate separately, with an absolute tolerance of 1e-12 by default.
void expect_vec(const Vec3& v, double x, double y, double z, double tol = 1e-12) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// A vector, the three Euler angles in degrees, and the vector's expected image.
struct RotationCase {
    Vec3 v;
    double a, b, g;
    Vec3 expected;
};

class Rotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(Rotation, Identities) {
    const auto& c = GetParam();
    expect_vec(rotate(c.v, c.a, c.b, c.g), c.expected.x, c.expected.y, c.expected.z);
}

// Each turn is 90 degrees. Alpha and gamma both turn about z (x goes to y), beta turns about x (y
// goes to z, z goes to -y), and zero angles leave the vector unchanged.
INSTANTIATE_TEST_SUITE_P(Axes, Rotation,
                         ::testing::Values(RotationCase{{1, 0, 0}, 90, 0, 0, {0, 1, 0}},
                                           RotationCase{{1, 0, 0}, 0, 0, 90, {0, 1, 0}},
                                           RotationCase{{0, 1, 0}, 0, 90, 0, {0, 0, 1}},
                                           RotationCase{{0, 0, 1}, 0, 90, 0, {0, -1, 0}},
                                           RotationCase{{0.3, -0.4, 0.5}, 0, 0, 0, {0.3, -0.4, 0.5}}));

TEST(Rotation, ZAxisGoesToTheEulerPole) {
    // Gamma turns about z and so leaves z in place. The image of z is therefore (sin a sin b, -cos
    // a sin b, cos b), whatever gamma is; here gamma is -121.
    const double a = 37, b = 64, g = -121;
    const double r = kPi / 180;
    expect_vec(rotate({0, 0, 1}, a, b, g), std::sin(a * r) * std::sin(b * r), -std::cos(a * r) * std::sin(b * r),
               std::cos(b * r));
}

TEST(Rotation, GammaFirstThenBetaThenAlpha) {
    // x rotated by gamma = 90 about z is y; y by beta = 90 about x is z; alpha about z keeps z.
    expect_vec(rotate({1, 0, 0}, 45, 90, 90), 0, 0, 1);
}

// Elementary rotations about z and x by an angle in degrees, written from their definitions.
Mat3 about_z(double deg) {
    // Converts degrees to radians. The braces give the rows, the same layout Mat3 uses for x, y
    // and z.
    const double t = deg * kPi / 180;
    return {{std::cos(t), -std::sin(t), 0}, {std::sin(t), std::cos(t), 0}, {0, 0, 1}};
}
Mat3 about_x(double deg) {
    const double t = deg * kPi / 180;
    return {{1, 0, 0}, {0, std::cos(t), -std::sin(t)}, {0, std::sin(t), std::cos(t)}};
}

// Compares the two matrices row by row.
void expect_mat(const Mat3& got, const Mat3& want) {
    expect_vec(got.x, want.x.x, want.x.y, want.x.z);
    expect_vec(got.y, want.y.x, want.y.y, want.y.z);
    expect_vec(got.z, want.z.x, want.z.y, want.z.z);
}

// euler_matrix must equal Rz(alpha) Rx(beta) Rz(gamma), so gamma acts on a vector first. The cases
// include beta = 180.
TEST(EulerMatrix, IsTheProductOfTheThreeTurns) {
    for (const EulerTriple e : {EulerTriple{37, 64, -121}, EulerTriple{-170, 5, 90}, EulerTriple{0, 180, 45}})
        expect_mat(euler_matrix(e), about_z(e.alpha) * about_x(e.beta) * about_z(e.gamma));
}

// R is orthogonal: its transpose times R is the identity, and the transpose undoes rotate applied
// with the same angles.
TEST(EulerMatrix, TransposeUndoesTheRotation) {
    const Mat3 R = euler_matrix(37, 64, -121);
    expect_mat(transpose(R) * R, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    expect_vec(transpose(R) * rotate({0.3, -0.4, 0.5}, 37, 64, -121), 0.3, -0.4, 0.5);
}

TEST(Mat3, ProductTakesRowsTimesColumns) {
    // [[1 2 0] [0 1 3] [4 0 1]] * [[0 1 0] [2 0 1] [1 1 0]] worked by hand.
    const Mat3 a{{1, 2, 0}, {0, 1, 3}, {4, 0, 1}}, b{{0, 1, 0}, {2, 0, 1}, {1, 1, 0}};
    expect_mat(a * b, {{4, 1, 2}, {5, 3, 1}, {1, 5, 0}});
    // A matrix times a vector takes each row's dot product: (1 - 2 + 0, 0 - 1 + 6, 4 + 0 + 2) =
    // (-1, 5, 6).
    expect_vec(a * Vec3{1, -1, 2}, -1, 5, 6);
}

// Cubic (111) with a = 0.4: N_listed is h^2 + k^2 + l^2 = 3, d = a / sqrt(3), about 0.2309, and e
// is the unit vector along (1, 1, 1).
TEST(CrystalNormal, Cubic111) {
    PlaneNormal n = crystal_normal(CrystalSystem::Cubic, {1, 1, 1}, 0.4, 0);
    EXPECT_EQ(n.N_listed, 3);
    EXPECT_NEAR(n.d, 0.4 / std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(n.d, 0.2309, 5e-5);
    expect_vec(n.e, 1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0));
}

TEST(CrystalNormal, Hexagonal) {
    // Hexagonal (100) with a = 0.3 and c = 0.5: N = 4 / (3a^2), about 14.81, and d = 1 / sqrt(N),
    // about 0.2598. N_listed shows 14.
    PlaneNormal n = crystal_normal(CrystalSystem::Hexagonal, {1, 0, 0}, 0.3, 0.5);
    EXPECT_NEAR(n.N, 4 / (3 * 0.09), 1e-12);
    EXPECT_EQ(n.N_listed, 14);
    EXPECT_NEAR(n.d, 0.2598, 5e-5);
    expect_vec(n.e, 1, 0, 0);
    expect_vec(crystal_normal(CrystalSystem::Hexagonal, {0, 1, 0}, 0.3, 0.5).e, 0.5, std::sqrt(3.0) / 2, 0);
    // The (010) normal lies 60 degrees from x in the basal plane, and (001) points along z.
    expect_vec(crystal_normal(CrystalSystem::Hexagonal, {0, 0, 1}, 0.3, 0.5).e, 0, 0, 1);
    // The normal of (1 1 -2 0) lies in the basal plane, 30 degrees from x.
    Vec3 e110 = crystal_normal(CrystalSystem::Hexagonal, {1, 1, 0}, 0.3, 0.5).e;
    expect_vec(e110, std::sqrt(3.0) / 2, 0.5, 0);
}

// A value passes within 1e-4 of 1 and fails at 2e-4. NaN fails every comparison, so it counts as
// inside the band.
TEST(NormBand, ValuesThatDoNotComparePass) {
    EXPECT_FALSE(outside_unit_band(1.0));
    EXPECT_FALSE(outside_unit_band(0.9999));
    EXPECT_FALSE(outside_unit_band(1.0001));
    EXPECT_TRUE(outside_unit_band(0.9998));
    EXPECT_TRUE(outside_unit_band(1.0002));
    EXPECT_FALSE(outside_unit_band(std::nan("")));
}

// Component 1 is turned by alpha = 90. The first block lists each plane in the crystal frame as
// text, N_listed, d, e and |e|. The second lists the rotated normal, whose x shows the rounding of
// cos 90 degrees as 6.12323e-17.
TEST(PoleFigureListing, ExactLayout) {
    TextureTable table(2);
    table[1].alpha_texture = 90;
    std::ostringstream out;
    ComponentNormals normals =
        list_pole_figure_normals(out, CrystalSystem::Cubic, {{1, 0, 0}}, table, 0.4, 0);
    const std::string stars(27, '*'), dashes(86, '-');
    EXPECT_EQ(out.str(), "\n\n\n" + stars + "\npole figures (calculating e vectors):\n" +
                             "texture component 1\n" + stars + "\n100\t1\t0.4\t(1,0,0)\t|1|\n" + dashes + "\n" +
                             "\n\n\n" + stars + "\npole figures (rotated e vectors):\n" + "texture component 1\n" +
                             stars + "\n100\t(6.12323e-17,1,0)\t|1|\n" + dashes + "\n");
    ASSERT_EQ(normals.size(), 2u);
    expect_vec(normals[1][0], 0, 1, 0);
}

// The sample triple's gamma = 90 carries x to y in the laboratory frame. The report holds three
// blocks in order: crystal normals with 2 theta = 50, the texture frame numbered 1 and the
// laboratory frame numbered 2. The console stays empty because every normal has unit length.
TEST(LaboratoryListing, ReportBlocksInOrder) {
    TextureTable table(2);
    std::vector<Reflection> refl(1);
    refl[0].text = "100";
    refl[0].two_theta = 50;
    std::ostringstream console, report;
    ReflectionNormals lab = list_laboratory_normals(console, report, CrystalSystem::Cubic, refl, {{{1, 0, 0}}},
                                                    table, 0.4, 0, EulerTriple{0, 0, 90});
    expect_vec(lab[1][0][0], 0, 1, 0);
    const std::string stars(27, '*'), dashes(86, '-'), stars89(89, '*'), hashes(66, '#');
    EXPECT_EQ(report.str(),
              "\n\n##########################\ncalculating e vectors:\ntexture component 1\n"
              "##########################\n100\t1\t0.4\t50\te[#1][100][1]=(1,0,0)\t|1|\n" +
                  dashes + "\n" + stars89 + "\nend of texture component 1\n" + stars89 + "\n" +
                  "\n\n\nROTATION e vectors in TEXTURE coordinate system " + hashes + " 1\n" + "\n" + stars +
                  "\ntexture component 1\n" + stars + "\n100\t50\t(1,0,0)\t|1|\n" + dashes + "\n" +
                  "\n\n\nROTATION e vectors in LABORATORY coordinate system " + hashes + " 2\n" + "\n" + stars +
                  "\ntexture component 1\n" + stars + "\n100\t50\t(6.12323e-17,1,0)\t|1|\n" + dashes + "\n");
    EXPECT_EQ(console.str(), "");
}

// ---- The builders' values, apart from their listings ---------------------------------

TEST(PoleFigureNormalsBuilder, CrystalAndTextureFrames) {
    // Component 1 is turned by alpha = 90 and component 2 by beta = 90. Component 0 gets an empty
    // list.
    TextureTable table(3);
    table[1].alpha_texture = 90;
    table[2].beta_texture = 90;
    const PlaneList planes = {{1, 0, 0}, {0, 0, 2}};
    const PoleFigureNormals value = pole_figure_normals(CrystalSystem::Cubic, planes, table, 0.4, 0);
    ASSERT_EQ(value.planes.size(), 2u);
    // Planes keep their input order, and (002) has N_listed 4 and d = 0.4 / 2.
    EXPECT_TRUE(value.planes[1] == (Miller{0, 0, 2}));
    ASSERT_EQ(value.crystal.size(), 2u);
    EXPECT_EQ(value.crystal[1].N_listed, 4);
    EXPECT_NEAR(value.crystal[1].d, 0.2, 1e-15);
    expect_vec(value.crystal[1].e, 0, 0, 1);
    ASSERT_EQ(value.texture.size(), 3u);
    EXPECT_TRUE(value.texture[0].empty());
    ASSERT_EQ(value.texture[1].size(), 2u);
    expect_vec(value.texture[1][0], 0, 1, 0);  // x turned by alpha = 90 about z
    expect_vec(value.texture[1][1], 0, 0, 1);
    expect_vec(value.texture[2][1], 0, -1, 0);  // z turned by beta = 90 about x
    // The normals the listing form returns.
    std::ostringstream out;
    // The listing form's vectors must be exactly equal to the builder's texture-frame vectors for
    // components 1 and 2.
    const ComponentNormals listed = list_pole_figure_normals(out, CrystalSystem::Cubic, planes, table, 0.4, 0);
    for (int T = 1; T <= 2; ++T)
        for (int j = 0; j < 2; ++j) {
            EXPECT_EQ(listed[T][j].x, value.texture[T][j].x);
            EXPECT_EQ(listed[T][j].y, value.texture[T][j].y);
            EXPECT_EQ(listed[T][j].z, value.texture[T][j].z);
        }
    // Its listing is the writer's text.
    std::ostringstream written;
    // write_pole_figure_normals on the builder's value must reproduce the listing form's text.
    write_pole_figure_normals(written, value);
    EXPECT_EQ(written.str(), out.str());
}

// A hexagonal cell with a = 1e-161: a^2 underflows, and the basal normals are off unit
// length (the normal of 002 stays (0, 0, 1)).
const double kTinyA = 1e-161;

// The (002) normal passes the check, but (100) falls outside the band. With a component beyond 0
// the builder stops with status 2, and the message begins with "|e| in not 1! EXIT." and the
// failing plane's line.
TEST(PoleFigureNormalsBuilder, ANormalOffUnitLengthStopsWhenThereIsAComponent) {
    const PlaneList planes = {{0, 0, 2}, {1, 0, 0}, {0, 1, 0}};
    ASSERT_TRUE(outside_unit_band(norm2(crystal_normal(CrystalSystem::Hexagonal, {1, 0, 0}, kTinyA, 0.5).e)));
    auto stop = expect_fatal([&] { pole_figure_normals(CrystalSystem::Hexagonal, planes, TextureTable(2), kTinyA, 0.5); });
    EXPECT_EQ(stop.status, 2);
    EXPECT_EQ(std::string(stop.what()).rfind("\n\n|e| in not 1! EXIT.\n\n100\t", 0), 0u) << stop.what();
    // Without a component nothing is listed, and nothing is checked.
    const PoleFigureNormals none = pole_figure_normals(CrystalSystem::Hexagonal, planes, TextureTable(1), kTinyA, 0.5);
    EXPECT_EQ(none.texture.size(), 1u);
    EXPECT_EQ(none.crystal.size(), 3u);
}

// The stop comes inside component 1 at (100), after (002)'s line has been written with N_listed 16
// and d 0.25. The table's third component is never reached.
TEST(PoleFigureListing, AStopLeavesTheLinesOfThePlanesBeforeIt) {
    const PlaneList planes = {{0, 0, 2}, {1, 0, 0}, {0, 1, 0}};
    std::ostringstream out;
    auto stop = expect_fatal([&] {
        list_pole_figure_normals(out, CrystalSystem::Hexagonal, planes, TextureTable(3), kTinyA, 0.5);
    });
    EXPECT_EQ(stop.status, 2);
    const std::string stars(27, '*');
    EXPECT_EQ(out.str(), "\n\n\n" + stars + "\npole figures (calculating e vectors):\ntexture component 1\n" + stars +
                             "\n002\t16\t0.25\t(0,0,1)\t|1|\n");
}

// Three components and two reflections: "100" carries planes (100) and (010), "111" carries (111).
// Component 1 is turned by alpha = 90, and the sample triple turns by beta = 90.
TEST(LaboratoryNormalsBuilder, ThreeFramesPerComponentReflectionAndPlane) {
    TextureTable table(3);
    table[1].alpha_texture = 90;
    std::vector<Reflection> refl(2);
    refl[0].text = "100";
    refl[0].two_theta = 50;
    refl[1].text = "111";
    refl[1].two_theta = 43;
    const std::vector<PlaneList> planes = {{{1, 0, 0}, {0, 1, 0}}, {{1, 1, 1}}};
    const EulerTriple sample{0, 90, 0};
    const LaboratoryNormals value =
        laboratory_normals(CrystalSystem::Cubic, refl, planes, table, 0.4, 0, sample);
    EXPECT_EQ(value.system, CrystalSystem::Cubic);
    ASSERT_EQ(value.reflections.size(), 2u);
    EXPECT_EQ(value.reflections[1].text, "111");
    ASSERT_EQ(value.crystal.size(), 2u);
    ASSERT_EQ(value.crystal[0].size(), 2u);
    EXPECT_EQ(value.crystal[1][0].N_listed, 3);
    expect_vec(value.crystal[0][1].e, 0, 1, 0);
    ASSERT_EQ(value.texture.size(), 3u);
    ASSERT_EQ(value.laboratory.size(), 3u);
    EXPECT_TRUE(value.laboratory[0].empty());
    expect_vec(value.texture[1][0][0], 0, 1, 0);     // x turned by alpha = 90
    expect_vec(value.laboratory[1][0][0], 0, 0, 1);  // then y by beta = 90 (sample)
    expect_vec(value.texture[2][0][1], 0, 1, 0);     // the second component is not turned
    // Each laboratory vector must be exactly rotate applied to the texture-frame vector with the
    // sample triple.
    for (int T = 1; T <= 2; ++T)
        for (std::size_t i = 0; i < 2; ++i)
            for (std::size_t j = 0; j < planes[i].size(); ++j) {
                const Vec3 lab = rotate(value.texture[T][i][j], sample);
                EXPECT_EQ(value.laboratory[T][i][j].x, lab.x);
                EXPECT_EQ(value.laboratory[T][i][j].y, lab.y);
                EXPECT_EQ(value.laboratory[T][i][j].z, lab.z);
            }
    // The listing form returns the laboratory frame and writes the writer's text.
    std::ostringstream console, report, written_console, written_report;
    const ReflectionNormals listed =
        list_laboratory_normals(console, report, CrystalSystem::Cubic, refl, planes, table, 0.4, 0, sample);
    expect_vec(listed[1][0][0], 0, 0, 1);
    write_laboratory_normals(written_console, written_report, value);
    EXPECT_EQ(written_report.str(), report.str());
    // With every normal at unit length, the writer leaves the console empty.
    EXPECT_EQ(written_console.str(), "");
}

// The laboratory builder keeps a normal that is off unit length instead of stopping. The writer
// then prints a warning on the console with 2 theta, the reflection text and norm2 of the normal.
// The warning appears once for each of components 1 and 2.
TEST(LaboratoryNormalsBuilder, ANormalOffUnitLengthIsKeptAndWarnedAboutOncePerComponent) {
    std::vector<Reflection> refl(1);
    refl[0].text = "100";
    refl[0].two_theta = 30;
    const LaboratoryNormals value = laboratory_normals(CrystalSystem::Hexagonal, refl, {{{0, 0, 2}, {1, 0, 0}}},
                                                       TextureTable(3), kTinyA, 0.5, EulerTriple{});
    ASSERT_EQ(value.crystal[0].size(), 2u);
    EXPECT_TRUE(outside_unit_band(norm2(value.crystal[0][1].e)));
    std::ostringstream console, report;
    write_laboratory_normals(console, report, value);
    std::ostringstream warning;
    warning << "\n\n|e| in not 1!\n\n30\t100\t" << norm2(value.crystal[0][1].e) << "\n\n";
    EXPECT_EQ(console.str(), warning.str() + warning.str());  // components 1 and 2
    // The hexagonal listing shows D^2 itself.
    EXPECT_NE(report.str().find("002\t16\t0.25\t30\te[#1][100][1]="), std::string::npos) << report.str();
}

}  // namespace
