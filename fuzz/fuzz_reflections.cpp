// Reflection texts through both parsers, the plane lists and the geometry; the hkl list
// file through the line counter and the list reader.
#include "fuzz_support.hpp"
#include "params.hpp"
#include "reflections.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* crystals[] = {"fcc", "bcc", "hexagonal", "hcp", "tri", "xyz"};
    // The first byte picks the crystal by its value modulo 6, and its high bit also picks the
    // parser, so the two choices share that bit.
    const std::string crystal = crystals[data[0] % 6];
    const bool separator = data[0] & 0x80;
    const std::string path = qorv_fuzz::write_input("qorv_hkl_data.dat", data + 1, size - 1);
    std::ostream& out = qorv_fuzz::null_stream();
    qorv_fuzz::guarded([&] {
        int count = 0;
        // The non-empty line count found here is the count the list reader is asked to read.
        qorv::count_non_empty_lines(path, count);
        std::vector<std::string> texts = qorv::read_reflection_list(path, count, out);
        auto list = qorv::reflection_geometry(texts, crystal, 0.36149, 0.52, 0.154056,
                                              separator ? qorv::ReflectionParser::Separator
                                                        : qorv::ReflectionParser::ThreeChar);
        for (const auto& r : list) {
            const qorv::CrystalSystem system = qorv::crystal_system(crystal);
            // Only the separator case takes the checked expansion, which is given the stream; the
            // three-character case calls the unchecked one and discards its result.
            if (separator) qorv::equivalent_planes_checked(system, r, out);
            else qorv::equivalent_planes(system, r);
        }
    });
    return 0;
}
