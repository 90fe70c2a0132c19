// A PNG decoder for the image tests: inflate (RFC 1951) and the PNG row filters.
#include "png_image.hpp"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace qorv_test {

namespace {

// --- inflate (RFC 1951) -------------------------------------------------------------------

class Bits {
public:
    Bits(const std::vector<unsigned char>& data, std::size_t start) : data_(data), pos_(start) {}
    // Bits are taken least significant first, both within each byte and within the returned value.
    // Taking 3 bits from the byte 0b00000110 gives 0b110 = 6.
    int take(int count) {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            // Reading past the end of the data throws instead of returning zeros.
            if (pos_ >= data_.size()) throw std::runtime_error("inflate: data ends early");
            value |= ((data_[pos_] >> bit_) & 1) << i;
            if (++bit_ == 8) {
                bit_ = 0;
                ++pos_;
            }
        }
        return value;
    }
    // Skips to the next byte and takes a little-endian 16-bit number.
    int take_aligned16() {
        // A partly read byte is dropped before the aligned read.
        if (bit_ != 0) {
            bit_ = 0;
            ++pos_;
        }
        if (pos_ + 2 > data_.size()) throw std::runtime_error("inflate: data ends early");
        const int value = data_[pos_] | (data_[pos_ + 1] << 8);
        pos_ += 2;
        return value;
    }
    unsigned char take_byte() {
        if (pos_ >= data_.size()) throw std::runtime_error("inflate: data ends early");
        return data_[pos_++];
    }

private:
    const std::vector<unsigned char>& data_;
    std::size_t pos_;
    int bit_ = 0;
};

// Canonical Huffman code: how many codes of each length, and the symbols in code order.
struct Huffman {
    // count[len] is the number of codes of length len. symbol lists the symbols sorted by code
    // length, and by symbol value within one length.
    std::vector<int> count, symbol;
};

Huffman make_huffman(const std::vector<int>& lengths) {
    Huffman h;
    h.count.assign(16, 0);
    // Length-0 symbols are counted in count[0], but decode starts at length 1, so they can never
    // be decoded.
    for (int length : lengths) ++h.count[length];
    std::vector<int> offset(16, 0);
    // offset[len] is where the symbols of length len start in symbol. For lengths {2, 1, 3, 3},
    // the offsets are 0, 1 and 2 for lengths 1, 2 and 3, and symbol becomes 1, 0, 2, 3.
    for (int length = 1; length < 15; ++length) offset[length + 1] = offset[length] + h.count[length];
    h.symbol.assign(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) h.symbol[offset[lengths[s]]++] = static_cast<int>(s);
    return h;
}

int decode(Bits& in, const Huffman& h) {
    // code is the bits read so far. first is the first canonical code of the current length, and
    // index is how many symbols have shorter codes.
    int code = 0, first = 0, index = 0;
    for (int length = 1; length < 16; ++length) {
        code |= in.take(1);
        const int count = h.count[length];
        // With the table above, bit 0 matches at length 1 and gives symbol 1. Bits 1 then 0 fail
        // at length 1 (first becomes 2), then match at length 2 and give symbol[1] = 0.
        if (code - first < count) return h.symbol[index + code - first];
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    // No code of up to 15 bits matched.
    throw std::runtime_error("inflate: bad code");
}

std::vector<unsigned char> inflate_zlib(const std::vector<unsigned char>& data) {
    // Base lengths and extra-bit counts for length symbols 257 to 285; symbol s uses entry s -
    // 257.
    static const int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    // Base distances and extra-bit counts for distance symbols 0 to 29.
    static const int kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                          33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                          1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const int kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    // The order in which the nineteen code-length code lengths are stored in a dynamic block.
    static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<unsigned char> out;
    // Only the two header bytes are skipped, and decoding stops at the final block, so trailing
    // bytes are never read.
    Bits in(data, 2);  // after the two bytes of the zlib header
    bool last = false;
    while (!last) {
        // Each block starts with a final-block bit and then a 2-bit type: 0 stored, 1 fixed codes,
        // 2 dynamic codes.
        last = in.take(1) == 1;
        const int type = in.take(2);
        if (type == 0) {
            // A stored block gives its length, then the complement of that length, and then that
            // many raw bytes.
            const int length = in.take_aligned16();
            in.take_aligned16();  // its complement
            for (int i = 0; i < length; ++i) out.push_back(in.take_byte());
            continue;
        }
        Huffman literals, distances;
        if (type == 1) {
            std::vector<int> lengths(288);
            // The fixed code: symbols 0 to 143 take 8 bits, 144 to 255 take 9, 256 to 279 take 7
            // and 280 to 287 take 8. All 30 distance symbols take 5 bits.
            for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
            literals = make_huffman(lengths);
            distances = make_huffman(std::vector<int>(30, 5));
        } else if (type == 2) {
            // The header gives the literal/length count minus 257, the distance count minus 1 and
            // the code-length count minus 4.
            const int nlit = in.take(5) + 257, ndist = in.take(5) + 1, ncode = in.take(4) + 4;
            std::vector<int> code_lengths(19, 0);
            for (int i = 0; i < ncode; ++i) code_lengths[kOrder[i]] = in.take(3);
            const Huffman code = make_huffman(code_lengths);
            std::vector<int> lengths;
            while (static_cast<int>(lengths.size()) < nlit + ndist) {
                const int s = decode(in, code);
                if (s < 16) {
                    lengths.push_back(s);
                } else {
                    // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros
                    // and 18 writes 11 to 138 zeros.
                    const int repeat = s == 16 ? 3 + in.take(2) : s == 17 ? 3 + in.take(3) : 11 + in.take(7);
                    // If 16 comes before any length, lengths.at throws.
                    const int value = s == 16 ? lengths.at(lengths.size() - 1) : 0;
                    lengths.insert(lengths.end(), repeat, value);
                }
            }
            // A repeat may overshoot nlit + ndist, and the two slices ignore anything past that.
            literals = make_huffman(std::vector<int>(lengths.begin(), lengths.begin() + nlit));
            distances = make_huffman(std::vector<int>(lengths.begin() + nlit, lengths.begin() + nlit + ndist));
        } else {
            throw std::runtime_error("inflate: bad block type");
        }
        for (;;) {
            const int s = decode(in, literals);
            if (s < 256) {
                out.push_back(static_cast<unsigned char>(s));
                continue;
            }
            // Symbol 256 ends the block, and symbols above it start a back-reference.
            if (s == 256) break;
            const int length = kLengthBase[s - 257] + in.take(kLengthExtra[s - 257]);
            const int d = decode(in, distances);
            const std::size_t distance = static_cast<std::size_t>(kDistanceBase[d] + in.take(kDistanceExtra[d]));
            // A back-reference reaching before the first output byte is rejected.
            if (distance > out.size()) throw std::runtime_error("inflate: distance too far back");
            // The copy goes byte by byte, so an overlapping copy repeats recent output. Distance 1
            // with length 4 writes the last byte four more times.
            for (int i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
        }
    }
    return out;
}

// --- PNG (8-bit RGB or RGBA, not interlaced) ----------------------------------------------

std::uint32_t big_endian(const std::string& s, std::size_t at) {
    return (std::uint32_t(static_cast<unsigned char>(s[at])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(s[at + 1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(s[at + 2])) << 8) | std::uint32_t(static_cast<unsigned char>(s[at + 3]));
}

}  // namespace

Image read_png(const std::string& file) {
    // The file must start with the 8-byte PNG signature.
    if (file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) throw std::runtime_error("not a PNG");
    Image image;
    std::vector<unsigned char> compressed;
    // Each chunk is a 4-byte length, a 4-byte type, its data and a 4-byte check value, hence the
    // 12. The condition needs at least a whole empty chunk left.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = big_endian(file, at);
        const std::string type = file.substr(at + 4, 4);
        if (type == "IHDR") {
            image.width = static_cast<int>(big_endian(file, at + 8));
            image.height = static_cast<int>(big_endian(file, at + 12));
            // The IHDR data holds bit depth at offset 8, colour type at 9 and interlace at 12.
            // Colour type 2 is RGB and 6 is RGBA.
            const int depth = file[at + 16], colour = file[at + 17], interlace = file[at + 20];
            if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0)
                throw std::runtime_error("PNG form not handled here");
            image.channels = colour == 2 ? 3 : 4;
        } else if (type == "IDAT") {
            // The data of all IDAT chunks is joined into one zlib stream before inflating.
            compressed.insert(compressed.end(), file.begin() + static_cast<long>(at + 8),
                              file.begin() + static_cast<long>(at + 8 + length));
        }
        at += length + 12;
    }
    const std::vector<unsigned char> raw = inflate_zlib(compressed);
    const std::size_t stride = static_cast<std::size_t>(image.width) * image.channels;
    // Each row in the inflated data is one filter byte followed by stride bytes.
    if (raw.size() < (stride + 1) * image.height) throw std::runtime_error("PNG data too short");
    image.pixels.assign(stride * image.height, 0);
    // With 8-bit samples, one pixel has as many bytes as channels. The filters use this to reach
    // the same channel of the pixel to the left.
    const int bpp = image.channels;
    for (int y = 0; y < image.height; ++y) {
        const unsigned char filter = raw[y * (stride + 1)];
        const unsigned char* in = &raw[y * (stride + 1) + 1];
        unsigned char* row = &image.pixels[y * stride];
        // The row above is read from already unfiltered output, as the filters require. Row 0 has
        // no row above, so it reads zeros.
        const unsigned char* above = y > 0 ? row - stride : nullptr;
        for (std::size_t x = 0; x < stride; ++x) {
            // a is the byte to the left, b the byte above and c the byte above-left. Each is 0 at
            // the image edge.
            const int a = x >= static_cast<std::size_t>(bpp) ? row[x - bpp] : 0;
            const int b = above ? above[x] : 0;
            const int c = above && x >= static_cast<std::size_t>(bpp) ? above[x - bpp] : 0;
            int predictor = 0;
            if (filter == 1) predictor = a;
            else if (filter == 2) predictor = b;
            else if (filter == 3) predictor = (a + b) / 2;
            else if (filter == 4) {
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                // The Paeth choice picks whichever of a, b and c is nearest a + b - c, preferring
                // a, then b. For a = 10, b = 20 and c = 15 the distances are 5, 5 and 0, so c is
                // chosen.
                predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            // The cast keeps the sum modulo 256, as the filters are defined: 200 + 100 stores 44.
            row[x] = static_cast<unsigned char>(in[x] + predictor);
        }
    }
    return image;
}


}  // namespace qorv_test
