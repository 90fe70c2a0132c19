// Reading PANalytical XRDML pole figures: namespace versions, prefixed elements,
// intensities or counts, start/end or listed positions, and scans that did not complete.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pole_figure_files.hpp"

using qorv::formats::parse_xrdml;
using qorv::formats::PoleFigureData;

namespace {

// One scan (alpha ring) in the layout of version 1.x: Psi fixed, Phi from start to end.
std::string scan_v1(const std::string& status, int h, int k, int l, const std::string& psi, const std::string& start,
                    const std::string& end, const std::string& intensities) {
    // Besides Psi and Phi, each scan carries a 2Theta position, a counting time and units on every
    // element, so the reader must pick out the Psi commonPosition, the Phi start and end and the
    // intensities and ignore the rest.
    return "  <scan appendNumber=\"0\" mode=\"Continuous\" scanAxis=\"Phi\" status=\"" + status + "\">\n"
           "   <reflection><hkl><h>" + std::to_string(h) + "</h><k>" + std::to_string(k) + "</k><l>" +
           std::to_string(l) + "</l></hkl></reflection>\n"
           "   <dataPoints>\n"
           "    <positions axis=\"2Theta\" unit=\"deg\"><commonPosition>43.3</commonPosition></positions>\n"
           "    <positions axis=\"Psi\" unit=\"deg\"><commonPosition>" + psi + "</commonPosition></positions>\n"
           "    <positions axis=\"Phi\" unit=\"deg\"><startPosition>" + start + "</startPosition><endPosition>" +
           end + "</endPosition></positions>\n"
           "    <commonCountingTime unit=\"seconds\">1.0</commonCountingTime>\n"
           "    <intensities unit=\"counts\">" + intensities + "</intensities>\n"
           "   </dataPoints>\n"
           "  </scan>\n";
}

// Version 1.2 with a default namespace: a (111) and a (200) pole figure whose rings
// alternate, an aborted scan between them, and a 2Theta scan that is no pole figure.
std::string version_1_2() {
    // The first xrdMeasurement has measurementType "Scan" and must be skipped even though its scan
    // looks like a ring; in the second, (111) rings at psi 0, 3 (aborted) and 5 are interleaved
    // with (200) rings at psi 0 and 87.5.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<xrdMeasurements xmlns=\"http://www.xrdml.com/XRDMeasurement/1.2\" status=\"Completed\">\n"
           " <sample type=\"To be analyzed\"><id>S-17</id><name>Cu sheet 17</name></sample>\n"
           " <xrdMeasurement measurementType=\"Scan\" status=\"Completed\">\n"
           "  <usedWavelength intended=\"K-Alpha 1\">"
           "<kAlpha1 unit=\"Angstrom\">1.5405980</kAlpha1></usedWavelength>\n" +
           scan_v1("Completed", 9, 9, 9, "10", "0", "90", "5 5") +
           " </xrdMeasurement>\n"
           " <xrdMeasurement measurementType=\"Texture pole figure\" measurementStepAxis=\"Psi\"\n"
           "   status=\"Completed\">\n"
           "  <usedWavelength intended=\"K-Alpha 1\">\n"
           "   <kAlpha1 unit=\"Angstrom\">1.5405980</kAlpha1><kAlpha2 unit=\"Angstrom\">1.5444260</kAlpha2>\n"
           "  </usedWavelength>\n" +
           scan_v1("Completed", 1, 1, 1, "0", "0", "270", "10 20 30 40") +
           scan_v1("Completed", 2, 0, 0, "0", "45", "315", "1.5 2.5 3.5 4.5") +
           scan_v1("Aborted", 1, 1, 1, "3", "0", "270", "99 99 99 99") +
           scan_v1("Completed", 1, 1, 1, "5", "1.5", "358.5", "7 8 9") +
           scan_v1("Completed", 2, 0, 0, "87.5", "0", "0", "1e3") +
           " </xrdMeasurement>\n"
           "</xrdMeasurements>\n";
}

TEST(Xrdml, Version12GroupsScansByReflectionAndSkipsOtherMeasurementsAndAbortedScans) {
    std::ostringstream warnings;
    const std::vector<PoleFigureData> pfs = parse_xrdml(version_1_2(), "pf.xrdml", warnings);
    ASSERT_EQ(pfs.size(), 2u);

    const PoleFigureData& a = pfs[0];
    EXPECT_EQ(a.source, "pf.xrdml");
    // The title comes from the sample name, "Cu sheet 17", not from its id.
    EXPECT_EQ(a.title, "Cu sheet 17");
    EXPECT_TRUE(a.has_reflection);
    EXPECT_EQ(a.h, 1);
    EXPECT_EQ(a.k, 1);
    EXPECT_EQ(a.l, 1);
    // The wavelength is kAlpha1 of the pole-figure measurement; the kAlpha2 next to it is not
    // used.
    EXPECT_DOUBLE_EQ(a.wavelength, 1.540598);
    // Ring psi 0: 4 values from 0 to 270 (step 90); ring psi 5: 3 values from 1.5 to 358.5.
    EXPECT_EQ(a.alpha, (std::vector<double>{0, 0, 0, 0, 5, 5, 5}));
    // For the psi 5 ring the step is (358.5 - 1.5) / (3 - 1) = 178.5, giving 1.5, 180 and 358.5;
    // DOUBLE_EQ allows for rounding in that division.
    const std::vector<double> beta = {0, 90, 180, 270, 1.5, 180, 358.5};
    ASSERT_EQ(a.beta.size(), beta.size());
    for (std::size_t i = 0; i < beta.size(); ++i) EXPECT_DOUBLE_EQ(a.beta[i], beta[i]) << i;
    // The rings of one reflection follow file order, and the aborted psi 3 ring with its 99s
    // contributes nothing.
    EXPECT_EQ(a.intensity, (std::vector<double>{10, 20, 30, 40, 7, 8, 9}));

    const PoleFigureData& b = pfs[1];
    EXPECT_EQ(b.h, 2);
    EXPECT_EQ(b.k, 0);
    EXPECT_EQ(b.l, 0);
    // The psi 87.5 scan has one intensity and start equal to end, so no step can be derived from
    // it; the test expects its only point at the start position, 0, with "1e3" read as 1000.
    EXPECT_EQ(b.alpha, (std::vector<double>{0, 0, 0, 0, 87.5}));
    EXPECT_EQ(b.beta, (std::vector<double>{45, 135, 225, 315, 0}));  // one point sits at the start
    EXPECT_EQ(b.intensity, (std::vector<double>{1.5, 2.5, 3.5, 4.5, 1000}));

    // One line for the aborted scan, naming it and the file.
    const std::string w = warnings.str();
    // The path counts from 1 and includes the skipped first measurement: the second
    // xrdMeasurement, and the aborted scan as the third scan inside it.
    EXPECT_NE(w.find("xrdMeasurement[2]/scan[3]"), std::string::npos) << w;
    EXPECT_NE(w.find("pf.xrdml"), std::string::npos) << w;
    EXPECT_NE(w.find("Aborted"), std::string::npos) << w;
    // The only newline is the last character, so the warning is exactly one line.
    EXPECT_EQ(w.find('\n'), w.size() - 1) << w;
}

// The notes' example ring: 120 intensities from 1.5 to 358.5 degrees lie 3 degrees apart.
TEST(Xrdml, PhiStepFollowsFromStartEndAndTheNumberOfIntensities) {
    std::string values;
    // The 120 values 0 ... 119 are separated by single spaces, with one trailing space before the
    // closing tag.
    for (int i = 0; i < 120; ++i) values += std::to_string(i) + " ";
    std::ostringstream warnings;
    // Version 1.0 namespace, with neither a sample nor a usedWavelength element.
    const std::string text = "<xrdMeasurements xmlns=\"http://www.xrdml.com/XRDMeasurement/1.0\">"
                             "<xrdMeasurement measurementType=\"Texture pole figure\">" +
                             scan_v1("Completed", 1, 0, 3, "30", "1.5", "358.5", values) +
                             "</xrdMeasurement></xrdMeasurements>";
    const std::vector<PoleFigureData> pfs = parse_xrdml(text, "ring.xrdml", warnings);
    ASSERT_EQ(pfs.size(), 1u);
    ASSERT_EQ(pfs[0].beta.size(), 120u);
    for (int i = 0; i < 120; ++i) {
        // The step is (358.5 - 1.5) / (120 - 1) = 357 / 119 = 3, so beta i is 1.5 + 3i and i = 119
        // lands on 358.5; EXPECT_NEAR allows for rounding.
        EXPECT_NEAR(pfs[0].beta[i], 1.5 + 3.0 * i, 1e-9) << i;
        EXPECT_EQ(pfs[0].intensity[i], i);
        EXPECT_EQ(pfs[0].alpha[i], 30.0);
    }
    EXPECT_EQ(pfs[0].wavelength, 0.0);  // no usedWavelength
    EXPECT_EQ(pfs[0].title, "");        // no sample
    // A completed scan writes nothing to the warning stream.
    EXPECT_EQ(warnings.str(), "");
}

// Version 2.x written with a namespace prefix, CRLF line ends, counts in place of
// intensities, Phi as a list of positions, a sample with an id only, and two pole-figure
// measurements of the same reflection (each measurement gives its own pole figure).
const char* const kVersion2Prefixed =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<x:xrdMeasurements xmlns:x=\"http://www.xrdml.com/XRDMeasurement/2.1\">\r\n"
    " <x:sample><x:id>W-3</x:id><x:name>  </x:name></x:sample>\r\n"
    " <x:xrdMeasurement measurementType=\"Texture pole figure\" status=\"Completed\">\r\n"
    "  <x:usedWavelength><x:kAlpha1 unit=\"Angstrom\">0.709319</x:kAlpha1></x:usedWavelength>\r\n"
    "  <x:scan scanAxis=\"Phi\" status=\"Completed\">\r\n"
    "   <x:reflection><x:hkl><x:h>-1</x:h><x:k>1</x:k><x:l>0</x:l></x:hkl></x:reflection>\r\n"
    "   <x:dataPoints>\r\n"
    "    <x:positions axis=\"Phi\" unit=\"deg\"><x:listPositions>0 10 25\r\n 40</x:listPositions></x:positions>\r\n"
    "    <x:positions axis=\"Psi\" unit=\"deg\"><x:commonPosition>60</x:commonPosition></x:positions>\r\n"
    "    <x:commonCountingTime unit=\"seconds\">2</x:commonCountingTime>\r\n"
    "    <x:counts unit=\"counts\">3 0 12\t5</x:counts>\r\n"
    "   </x:dataPoints>\r\n"
    "  </x:scan>\r\n"
    " </x:xrdMeasurement>\r\n"
    " <x:xrdMeasurement measurementType=\"Texture pole figure\">\r\n"
    "  <x:scan>\r\n"
    "   <x:reflection><x:hkl><x:h>-1</x:h><x:k>1</x:k><x:l>0</x:l></x:hkl></x:reflection>\r\n"
    "   <x:dataPoints>\r\n"
    "    <x:positions axis=\"Psi\"><x:commonPosition>90</x:commonPosition></x:positions>\r\n"
    "    <x:positions axis=\"Phi\"><x:startPosition>-180</x:startPosition>"
    "<x:endPosition>180</x:endPosition></x:positions>\r\n"
    "    <x:counts>6 6 6</x:counts>\r\n"
    "   </x:dataPoints>\r\n"
    "  </x:scan>\r\n"
    " </x:xrdMeasurement>\r\n"
    "</x:xrdMeasurements>\r\n";

TEST(Xrdml, Version2WithPrefixesCountsAndListedPositions) {
    std::ostringstream warnings;
    // Every element carries the "x:" prefix, so elements must be recognised by their local names.
    const std::vector<PoleFigureData> pfs = parse_xrdml(kVersion2Prefixed, "w.xrdml", warnings);
    ASSERT_EQ(pfs.size(), 2u);
    // The sample name is only spaces, so the title is taken from the id, "W-3".
    EXPECT_EQ(pfs[0].title, "W-3");
    EXPECT_EQ(pfs[0].h, -1);
    EXPECT_EQ(pfs[0].k, 1);
    EXPECT_EQ(pfs[0].l, 0);
    EXPECT_DOUBLE_EQ(pfs[0].wavelength, 0.709319);
    EXPECT_EQ(pfs[0].alpha, (std::vector<double>{60, 60, 60, 60}));
    // The listed positions span a CRLF inside the element and the counts are split by a tab; all
    // four values of each are read, and Phi listed before Psi does not matter.
    EXPECT_EQ(pfs[0].beta, (std::vector<double>{0, 10, 25, 40}));
    EXPECT_EQ(pfs[0].intensity, (std::vector<double>{3, 0, 12, 5}));

    EXPECT_EQ(pfs[1].h, -1);
    // The second measurement has no usedWavelength of its own, so it gets 0 and does not take the
    // first measurement's value.
    EXPECT_EQ(pfs[1].wavelength, 0.0);
    EXPECT_EQ(pfs[1].alpha, (std::vector<double>{90, 90, 90}));
    // Three counts from -180 to 180 give a step of 180, and all three points are kept, including
    // 180, which repeats the direction of -180.
    EXPECT_EQ(pfs[1].beta, (std::vector<double>{-180, 0, 180}));
    EXPECT_EQ(pfs[1].intensity, (std::vector<double>{6, 6, 6}));
    EXPECT_EQ(warnings.str(), "");
}

}  // namespace
