/*
 * Reads and writes 8-bit PNG images with its own zlib compressor and decompressor. encode filters
 * the rows, packs them with deflate and wraps the result in checksummed chunks; decode checks the
 * chunks, joins their data, runs inflate, undoes the filters and widens palette or grey pixels to
 * RGB. Both directions share the length and distance tables, the checksums and paeth, so a change
 * to one of these affects reading and writing alike. encode, decode and inflate throw on bad
 * input, while writeFile turns encode's exceptions into an error text.
 */
#include "platform/window/png.h"
#include "platform/core/files.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace eng::png {

namespace {

// Holds the CRC-32 remainder of each byte value, found by eight shift-and-xor steps, so that crc32
// can take a whole byte per step. Built on the first call and kept.
const std::array<std::uint32_t, 256>& crcTable() {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// The zlib checksum: a is 1 plus the sum of the bytes, b the sum of the successive values of a,
// both modulo 65521. The single byte 97 gives a = b = 98, so 0x00620062; empty data gives 1.
std::uint32_t adler32(const std::uint8_t* d, std::size_t n) {
    std::uint32_t a = 1, b = 0;
    for (std::size_t i = 0; i < n; ++i) {
        a = (a + d[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Indexed by length symbol minus 257: a match length is the base plus a number read from that many
// extra bits. Length 20 falls under base 19 at index 12, with 1 in its 2 extra bits.
constexpr std::uint16_t kLenBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                        15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                        67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The same scheme for distances. The last base, 24577, with 13 extra bits reaches 32768, the full
// window.
constexpr std::uint16_t kDistBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Packs bit fields into bytes, lowest bit first, as deflate wants. Output goes straight into the
// caller's string, which must outlive the writer; bits that do not yet fill a byte wait in acc_
// until flush.
class BitWriter {
public:
    explicit BitWriter(std::string& out) : out_(out) {}
    void bits(std::uint32_t value, int count) {
        // At most 7 bits are left over from earlier calls, so a 32-bit value fits the 64-bit
        // accumulator. The value must have no bits set above count, or they would spoil the next
        // field.
        acc_ |= static_cast<std::uint64_t>(value) << n_;
        n_ += count;
        while (n_ >= 8) {
            out_.push_back(static_cast<char>(acc_ & 0xFF));
            acc_ >>= 8;
            n_ -= 8;
        }
    }
    // Huffman codes go most significant bit first.
    void code(std::uint32_t code, int length) {
        // bits sends the lowest bit first, so the code is mirrored: code 1 of length 7 becomes 64
        // and its set bit goes out last.
        std::uint32_t r = 0;
        for (int i = 0; i < length; ++i)
            r |= ((code >> i) & 1u) << (length - 1 - i);
        bits(r, length);
    }
    void flush() {
        // The unused high bits of the last byte are zero. The checksum that follows must start on
        // a byte boundary.
        if (n_ > 0) out_.push_back(static_cast<char>(acc_ & 0xFF));
        acc_ = 0;
        n_ = 0;
    }

private:
    std::string& out_;
    std::uint64_t acc_ = 0;
    int n_ = 0;
};

// The code deflate fixes for literals and lengths, in four ranges of 8, 9, 7 and 8 bits. Literal
// 65 is sent as 0x71 in 8 bits, the end mark 256 as seven zero bits. inflate builds the same code
// from its lengths.
void fixedLiteral(BitWriter& w, int sym) {
    if (sym < 144)
        w.code(0x30 + sym, 8);
    else if (sym < 256)
        w.code(0x190 + (sym - 144), 9);
    else if (sym < 280)
        w.code(sym - 256, 7);
    else
        w.code(0xC0 + (sym - 280), 8);
}

// Needs a length of 3 to 258 and a distance of 1 to 32768; below the first base the searches would
// run off the tables. Length 20 at distance 10 becomes symbol 269 with extra 1, then distance code
// 6 with extra 1.
void writeMatch(BitWriter& w, int length, int dist) {
    // Searching from the top gives 258 its own entry rather than base 227 plus 31.
    int li = 28;
    while (kLenBase[li] > length)
        --li;
    fixedLiteral(w, 257 + li);
    if (kLenExtra[li]) w.bits(length - kLenBase[li], kLenExtra[li]);
    int di = 29;
    while (kDistBase[di] > dist)
        --di;
    // Fixed distance codes are plain 5-bit numbers but still go highest bit first, unlike the
    // extra bits.
    w.code(di, 5);
    if (kDistExtra[di]) w.bits(dist - kDistBase[di], kDistExtra[di]);
}

// ---------------------------------------------------------------- inflate

class BitReader {
public:
    // Keeps the data pointer and a reference to what, so both must outlive the reader.
    BitReader(const std::uint8_t* d, std::size_t n, const std::string& what)
        : d_(d), n_(n), what_(what) {}
    // Reads lowest bit first and throws before passing the end. A count of 0 reads nothing and
    // gives 0, which symbols without extra bits rely on.
    std::uint32_t bits(int count) {
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            if (pos_ >= n_ * 8) fail("the compressed data ends early");
            v |= static_cast<std::uint32_t>((d_[pos_ >> 3] >> (pos_ & 7)) & 1) << i;
            ++pos_;
        }
        return v;
    }
    // Position 13 moves to 16, while 16 stays.
    void alignToByte() { pos_ = (pos_ + 7) & ~static_cast<std::size_t>(7); }
    std::size_t bytePos() const { return pos_ >> 3; }
    // Checks no bounds itself; the caller has to know that the bytes are there.
    void skipBytes(std::size_t k) { pos_ += k * 8; }
    const std::uint8_t* data() const { return d_; }
    std::size_t size() const { return n_; }
    [[noreturn]] void fail(const std::string& why) const {
        throw std::runtime_error(what_ + ": " + why);
    }

private:
    const std::uint8_t* d_;
    std::size_t n_;
    std::size_t pos_ = 0;
    const std::string& what_;
};

// A canonical Huffman code: the number of codes of each length and the symbols sorted by length,
// then value, are enough to decode without storing any code.
struct Huffman {
    std::array<std::uint16_t, 16> counts{};
    std::vector<std::uint16_t> symbols;

    // Takes one length per symbol, 0 to 15, with 0 for a symbol that is not used. An incomplete
    // code is accepted, and decode throws if the data uses one of its gaps.
    bool build(const std::uint8_t* lengths, int n) {
        counts.fill(0);
        for (int i = 0; i < n; ++i)
            ++counts[lengths[i]];
        counts[0] = 0;
        // left counts the codes still free at each length: it doubles with every added bit, then
        // loses those in use. Three codes of length 1 leave 2 - 3 = -1, which cannot be.
        int left = 1;
        for (int len = 1; len < 16; ++len) {
            left <<= 1;
            left -= counts[len];
            if (left < 0) return false; // over-subscribed
        }
        // offs holds where each length's run starts in symbols. Lengths 2, 1, 2 for symbols 0, 1,
        // 2 give offsets 0 and 1 and the order 1, 0, 2.
        std::array<std::uint16_t, 16> offs{};
        for (int len = 1; len < 15; ++len)
            offs[len + 1] = offs[len] + counts[len];
        symbols.assign(n, 0);
        for (int i = 0; i < n; ++i)
            if (lengths[i]) symbols[offs[lengths[i]]++] = static_cast<std::uint16_t>(i);
        return true;
    }
    // Adds a bit at a time until the code lies within the codes of that length; first is the
    // lowest such code and index its place in symbols. With lengths 2, 1, 2, the bits 1, 1 miss at
    // length 1, then give code 3 with first 2 and index 1, so symbols[2], which is symbol 2.
    int decode(BitReader& r) const {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len < 16; ++len) {
            code |= static_cast<int>(r.bits(1));
            int count = counts[len];
            if (code - count < first) return symbols[index + (code - first)];
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        r.fail("a Huffman code is not valid");
    }
};

// Decodes up to the end mark and appends to out. Because out holds the earlier blocks too, a
// distance may reach back into them.
void inflateBlock(BitReader& r, std::vector<std::uint8_t>& out, const Huffman& lit,
                  const Huffman& dist) {
    for (;;) {
        int sym = lit.decode(r);
        if (sym < 256) {
            out.push_back(static_cast<std::uint8_t>(sym));
        } else if (sym == 256) {
            return;
        } else {
            sym -= 257;
            // Symbols 286 and 287 have codes in the fixed table but stand for no length.
            if (sym >= 29) r.fail("a length code is not valid");
            std::size_t len = kLenBase[sym] + r.bits(kLenExtra[sym]);
            int ds = dist.decode(r);
            if (ds >= 30) r.fail("a distance code is not valid");
            std::size_t d = kDistBase[ds] + r.bits(kDistExtra[ds]);
            if (d > out.size()) r.fail("a distance reaches before the start of the data");
            std::size_t from = out.size() - d;
            // Copies byte by byte, since the source may run into what is being written: distance 1
            // with length 5 repeats the last byte five times. Indexing stays right when push_back
            // moves the buffer.
            for (std::size_t i = 0; i < len; ++i)
                out.push_back(out[from + i]);
        }
    }
}

// Highest byte first, the order of PNG's numbers and of the zlib checksum.
void put32(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v >> 24));
    s.push_back(static_cast<char>(v >> 16));
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v));
}

std::uint32_t get32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// type must have four characters. The checksum covers type and body but not the length.
void chunk(std::string& out, const char* type, const std::string& body) {
    put32(out, static_cast<std::uint32_t>(body.size()));
    std::string tb = std::string(type, 4) + body;
    out += tb;
    put32(out, crc32(reinterpret_cast<const std::uint8_t*>(tb.data()), tb.size()));
}

// Predicts from left, above and upper left by taking the one nearest to a + b - c. For 10, 20 and
// 12 that is 18, so 20 wins. Ties go to a, then b; PNG fixes that order, and another one would
// garble images.
int paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

} // namespace

// The value is inverted on the way in and out, so passing an earlier result as crc continues it
// over further data.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    const auto& t = crcTable();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = t[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Writes one zlib stream holding a single block with the fixed codes. Repeats are found through
// hash chains and sent as a length and distance, other bytes as literals. Six equal bytes become
// one literal and a match of length 5 at distance 1.
std::string deflate(const std::uint8_t* data, std::size_t size) {
    // The zlib header: deflate with a 32 KB window. As one number, 0x7801 is a multiple of 31,
    // which inflate checks.
    std::string out = "\x78\x01";
    BitWriter w(out);
    w.bits(1, 1); // the only block
    w.bits(1, 2); // fixed Huffman codes
    constexpr int kHashBits = 15;
    constexpr std::size_t kWindow = 32768;
    constexpr int kChain = 24;
    // head has the newest position for each hash, and prev, indexed by position modulo the window,
    // the one before it with the same hash; -1 ends a chain.
    std::vector<std::int64_t> head(std::size_t(1) << kHashBits, -1);
    std::vector<std::int64_t> prev(kWindow, -1);
    // Reads three bytes, so i + 2 must be below size; both users check that first.
    auto hash = [&](std::size_t i) {
        std::uint32_t v = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16);
        return (v * 2654435761u) >> (32 - kHashBits);
    };
    auto insert = [&](std::size_t i) {
        if (i + 2 >= size) return;
        auto h = hash(i);
        prev[i % kWindow] = head[h];
        head[h] = static_cast<std::int64_t>(i);
    };
    std::size_t i = 0;
    while (i < size) {
        int bestLen = 0;
        std::size_t bestDist = 0;
        if (i + 2 < size) {
            std::int64_t cand = head[hash(i)];
            // Newest first, at most 24 candidates. Different bytes can share a hash, so the bytes
            // themselves are compared below.
            for (int steps = 0; cand >= 0 && steps < kChain; ++steps) {
                std::size_t c = static_cast<std::size_t>(cand);
                // Positions fall along the chain, so the ones after this are farther still.
                if (i - c > kWindow - 1) break;
                std::size_t maxLen = std::min<std::size_t>(258, size - i);
                std::size_t l = 0;
                // c + l may pass i; the match then overlaps itself, which the copy loop in
                // inflateBlock reproduces.
                while (l < maxLen && data[c + l] == data[i + l])
                    ++l;
                if (static_cast<int>(l) > bestLen) {
                    bestLen = static_cast<int>(l);
                    bestDist = i - c;
                    if (l == maxLen) break;
                }
                std::int64_t nxt = prev[c % kWindow];
                if (nxt >= cand) break; // overwritten slot: the chain left the window
                cand = nxt;
            }
        }
        if (bestLen >= 3) {
            writeMatch(w, bestLen, static_cast<int>(bestDist));
            // Positions inside the match go into the chains too, so later matches can start there.
            for (int k = 0; k < bestLen; ++k)
                insert(i + k);
            i += bestLen;
        } else {
            fixedLiteral(w, data[i]);
            insert(i);
            ++i;
        }
    }
    fixedLiteral(w, 256);
    w.flush();
    // Taken over the uncompressed bytes, after flush has closed the last byte.
    put32(out, adler32(data, size));
    return out;
}

std::vector<std::uint8_t> inflate(const std::uint8_t* data, std::size_t size,
                                  const std::string& what) {
    // Two header bytes and four of checksum are the least a stream can have.
    if (size < 6) throw std::runtime_error(what + ": the compressed data is too short");
    if ((data[0] & 0x0F) != 8 || ((data[0] << 8) | data[1]) % 31 != 0)
        throw std::runtime_error(what + ": the compressed data has no zlib header");
    if (data[1] & 0x20) throw std::runtime_error(what + ": preset dictionaries are not supported");
    // The reader starts behind the header, so its byte positions count from there.
    BitReader r(data + 2, size - 2, what);
    std::vector<std::uint8_t> out;
    Huffman fixedLit, fixedDist;
    {
        // The lengths behind fixedLiteral's four ranges. Symbols 286 and 287 are needed as well,
        // as the code is only complete with them.
        std::uint8_t l[288];
        std::memset(l, 8, 144);
        std::memset(l + 144, 9, 112);
        std::memset(l + 256, 7, 24);
        std::memset(l + 280, 8, 8);
        fixedLit.build(l, 288);
        std::uint8_t d[30];
        std::memset(d, 5, 30);
        fixedDist.build(d, 30);
    }
    bool last = false;
    while (!last) {
        last = r.bits(1);
        std::uint32_t type = r.bits(2);
        if (type == 0) {
            // A stored block starts at a byte boundary with its length and the complement of it: 5
            // comes with 0xFFFA.
            r.alignToByte();
            std::size_t p = r.bytePos();
            if (p + 4 > r.size()) r.fail("a stored block ends early");
            const std::uint8_t* d = r.data();
            std::size_t len = d[p] | (d[p + 1] << 8);
            std::size_t nlen = d[p + 2] | (d[p + 3] << 8);
            if ((len ^ 0xFFFF) != nlen) r.fail("a stored block's length check fails");
            if (p + 4 + len > r.size()) r.fail("a stored block ends early");
            out.insert(out.end(), d + p + 4, d + p + 4 + len);
            r.skipBytes(4 + len);
        } else if (type == 1) {
            inflateBlock(r, out, fixedLit, fixedDist);
        } else if (type == 2) {
            // Up to 288 literal and 32 distance lengths, together the 320 places of lens.
            int hlit = static_cast<int>(r.bits(5)) + 257;
            int hdist = static_cast<int>(r.bits(5)) + 1;
            int hclen = static_cast<int>(r.bits(4)) + 4;
            static constexpr int order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};
            std::uint8_t cl[19] = {};
            // Lengths arrive in the sequence of order, and those not sent stay 0.
            for (int k = 0; k < hclen; ++k)
                cl[order[k]] = static_cast<std::uint8_t>(r.bits(3));
            Huffman clh;
            if (!clh.build(cl, 19)) r.fail("a code-length table is not valid");
            std::uint8_t lens[320] = {};
            int n = 0;
            // Both tables' lengths form one run, so a repeat may cross from the literals into the
            // distances.
            while (n < hlit + hdist) {
                int sym = clh.decode(r);
                if (sym < 16) {
                    lens[n++] = static_cast<std::uint8_t>(sym);
                    continue;
                }
                int rep = 0;
                std::uint8_t val = 0;
                // 16 repeats the last length 3 to 6 times; 17 gives 3 to 10 zeros and 18 gives 11
                // to 138.
                if (sym == 16) {
                    if (n == 0) r.fail("a repeat code has nothing to repeat");
                    val = lens[n - 1];
                    rep = 3 + static_cast<int>(r.bits(2));
                } else if (sym == 17) {
                    rep = 3 + static_cast<int>(r.bits(3));
                } else {
                    rep = 11 + static_cast<int>(r.bits(7));
                }
                // Keeps the writes below inside lens.
                if (n + rep > hlit + hdist) r.fail("code lengths run past their table");
                while (rep--)
                    lens[n++] = val;
            }
            Huffman lit, dist;
            if (!lit.build(lens, hlit) || !dist.build(lens + hlit, hdist))
                r.fail("a Huffman table is not valid");
            inflateBlock(r, out, lit, dist);
        } else {
            r.fail("a block has the reserved type 3");
        }
    }
    // The checksum sits on the next byte boundary and, if four bytes are left, must match that of
    // the whole output.
    r.alignToByte();
    std::size_t p = r.bytePos();
    if (p + 4 <= r.size()) {
        const std::uint8_t* d = r.data() + p;
        std::uint32_t want = get32(d);
        if (want != adler32(out.data(), out.size()))
            throw std::runtime_error(what + ": the data's checksum does not match");
    }
    return out;
}

// Throws std::invalid_argument unless the image has 3 or 4 channels, a positive size and exactly
// the bytes that size calls for.
std::string encode(const Image& img) {
    if (img.channels != 3 && img.channels != 4)
        throw std::invalid_argument("png: 3 or 4 channels only");
    if (img.width <= 0 || img.height <= 0 ||
        img.data.size() != static_cast<std::size_t>(img.width) * img.height * img.channels)
        throw std::invalid_argument("png: the pixel data does not match the size");
    const std::size_t stride = static_cast<std::size_t>(img.width) * img.channels;
    const int bpp = img.channels;
    std::vector<std::uint8_t> raw;
    // A filter byte precedes each row.
    raw.reserve((stride + 1) * img.height);
    std::vector<std::uint8_t> best(stride), trial(stride);
    for (int y = 0; y < img.height; ++y) {
        const std::uint8_t* row = img.data.data() + y * stride;
        const std::uint8_t* up = y > 0 ? row - stride : nullptr;
        // Each row takes the filter whose output has the smallest sum of magnitudes.
        long bestScore = -1;
        std::uint8_t bestType = 0;
        for (std::uint8_t type = 0; type < 5; ++type) {
            long score = 0;
            for (std::size_t i = 0; i < stride; ++i) {
                // Neighbours are the original bytes, which decode will have rebuilt by then.
                // Outside the image they count as 0.
                int a = i >= static_cast<std::size_t>(bpp) ? row[i - bpp] : 0;
                int b = up ? up[i] : 0;
                int c = (up && i >= static_cast<std::size_t>(bpp)) ? up[i - bpp] : 0;
                int pred = type == 0   ? 0
                           : type == 1 ? a
                           : type == 2 ? b
                           : type == 3 ? (a + b) / 2
                                       : paeth(a, b, c);
                // Wraps modulo 256: 3 predicted as 5 is stored as 254, which scores 2 as if it
                // were -2.
                std::uint8_t v = static_cast<std::uint8_t>(row[i] - pred);
                trial[i] = v;
                score += v < 128 ? v : 256 - v;
            }
            // On a tie the lower filter number stays.
            if (bestScore < 0 || score < bestScore) {
                bestScore = score;
                bestType = type;
                // Keeps the winner without a copy; the next filter overwrites all of trial anyway.
                best.swap(trial);
            }
        }
        raw.push_back(bestType);
        raw.insert(raw.end(), best.begin(), best.end());
    }
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, static_cast<std::uint32_t>(img.width));
    put32(ihdr, static_cast<std::uint32_t>(img.height));
    // 8 bits per channel, then colour type 6 for RGBA or 2 for RGB. The three zeros are
    // compression, filter method and no interlacing.
    ihdr.push_back(8);
    ihdr.push_back(img.channels == 4 ? 6 : 2);
    ihdr.append(3, '\0');
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", deflate(raw.data(), raw.size()));
    chunk(out, "IEND", "");
    return out;
}

bool writeFile(const std::filesystem::path& file, const Image& image, std::string& error) {
    std::string bytes;
    try {
        bytes = encode(image);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    // The bytes go to a side file that is renamed over the target once complete, so a failed write
    // leaves the old image as it was.
    std::filesystem::path tmp = file;
    tmp += ".part";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) {
            error = "cannot write " + file.string();
            return false;
        }
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Brings out write errors still hidden in the buffer before the rename. The scope's end
        // then closes the file.
        if (!f.flush()) {
            error = "cannot write " + file.string();
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        error = "cannot write " + file.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// Walks the chunks, then inflates and unfilters. Kinds it does not know are skipped once their
// checksum holds. The result has 4 channels for RGBA and 3 for RGB, palette and grey.
Image decode(const std::string& bytes, const std::string& shownName) {
    auto fail = [&](const std::string& why) -> void {
        throw std::runtime_error(shownName + ": " + why);
    };
    const auto* d = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (bytes.size() < 8 || std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) != 0) fail("not a PNG file");
    std::size_t p = 8;
    Image img;
    int colorType = -1;
    std::string idat;
    std::vector<std::uint8_t> palette;
    bool ended = false;
    while (p + 12 <= bytes.size()) {
        std::uint32_t len = get32(d + p);
        // The loop condition keeps this subtraction from going below zero, and a huge length
        // cannot overflow a sum.
        if (len > bytes.size() - p - 12) fail("a chunk runs past the end of the file");
        std::string type(bytes.data() + p + 4, 4);
        const std::uint8_t* body = d + p + 8;
        if (crc32(d + p + 4, len + 4) != get32(body + len))
            fail("the " + type + " chunk is damaged");
        if (type == "IHDR") {
            if (len != 13) fail("the header chunk has the wrong size");
            img.width = static_cast<int>(get32(body));
            img.height = static_cast<int>(get32(body + 4));
            if (body[8] != 8) fail("only 8-bit images are supported");
            colorType = body[9];
            if (body[12] != 0) fail("interlaced images are not supported");
            if (colorType == 2)
                img.channels = 3;
            else if (colorType == 6 || colorType == 3)
                img.channels = colorType == 6 ? 4 : 3;
            else if (colorType == 0)
                img.channels = 3;
            else
                fail("colour type " + std::to_string(colorType) + " is not supported");
            // Checked before any buffer is sized from these numbers.
            if (img.width <= 0 || img.height <= 0 || img.width > 16384 || img.height > 16384)
                fail("the image size is out of range");
        } else if (type == "PLTE") {
            palette.assign(body, body + len);
        } else if (type == "IDAT") {
            // The stream may be split across chunks at any byte, so the pieces are joined before
            // inflating.
            idat.append(reinterpret_cast<const char*>(body), len);
        } else if (type == "IEND") {
            ended = true;
            break;
        }
        p += 12 + len;
    }
    if (colorType < 0) fail("the header chunk is missing");
    if (!ended) fail("the file ends before its last chunk");
    std::vector<std::uint8_t> raw =
        inflate(reinterpret_cast<const std::uint8_t*>(idat.data()), idat.size(), shownName);
    // Bytes per pixel as stored: palette and grey have 1, though img.channels is already 3.
    const int srcBpp = colorType == 6 ? 4 : colorType == 2 ? 3 : 1;
    const std::size_t stride = static_cast<std::size_t>(img.width) * srcBpp;
    if (raw.size() < (stride + 1) * img.height) fail("the pixel data is too short");
    std::vector<std::uint8_t> rows(stride * img.height);
    for (int y = 0; y < img.height; ++y) {
        std::uint8_t type = raw[y * (stride + 1)];
        const std::uint8_t* src = raw.data() + y * (stride + 1) + 1;
        std::uint8_t* row = rows.data() + y * stride;
        const std::uint8_t* up = y > 0 ? row - stride : nullptr;
        if (type > 4) fail("row " + std::to_string(y) + " has an unknown filter");
        // The predictors need the finished bytes to the left and above, so the order is left to
        // right and top to bottom.
        for (std::size_t i = 0; i < stride; ++i) {
            int a = i >= static_cast<std::size_t>(srcBpp) ? row[i - srcBpp] : 0;
            int b = up ? up[i] : 0;
            int c = (up && i >= static_cast<std::size_t>(srcBpp)) ? up[i - srcBpp] : 0;
            int pred = type == 0   ? 0
                       : type == 1 ? a
                       : type == 2 ? b
                       : type == 3 ? (a + b) / 2
                                   : paeth(a, b, c);
            // Wraps as in encode: 254 + 5 gives 3 again.
            row[i] = static_cast<std::uint8_t>(src[i] + pred);
        }
    }
    if (colorType == 6 || colorType == 2) {
        img.data = std::move(rows);
    } else {
        img.data.resize(static_cast<std::size_t>(img.width) * img.height * 3);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::uint8_t v = rows[i];
            if (colorType == 3) {
                // Entries are three bytes long, so index 10 needs a palette of at least 33 bytes.
                if (v * 3u + 2 >= palette.size()) fail("a pixel names a missing palette entry");
                std::memcpy(&img.data[i * 3], &palette[v * 3u], 3);
            } else {
                // Grey is the same value in red, green and blue.
                std::memset(&img.data[i * 3], v, 3);
            }
        }
    }
    return img;
}

Image readFile(const std::filesystem::path& file) {
    // The path as text also opens the message of whatever decode throws.
    return decode(files::readWhole(file, file.string(), files::kMaxMediaFileBytes), file.string());
}

} // namespace eng::png
