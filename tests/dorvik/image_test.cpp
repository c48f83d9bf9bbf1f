// Image rows as the tracers see them: a random bitmap written by ppmtopcx
// and read back through the header check, the row decoder and the band
// rows (bits past the width cleared), pixel for pixel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "platform/bytes.h"
#include "platform/files.h"
#include "tests/dorvik/rtv_fixture.h"

namespace {

TEST(RtvImageRows, EqualTheBitmapTheIndependentWriterWrote) {
    std::mt19937 rng(77);
    for (auto [w, h] : {std::pair{37, 23}, {8, 3}, {16, 1}, {129, 40}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        TempDir d;
        Bitmap b(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b.set(x, y, int(rng() % 3 == 0));
        const std::string path = write_pcx(d.path(), "rand.pcx", b);
        std::string file;
        ASSERT_TRUE(read_file_bytes(path, file));
        ByteReader r(file);
        PcxHeader head;
        ASSERT_EQ(pcx_read_header(r, &head), PcxCheck::ok);
        EXPECT_EQ(head.width(), w);
        EXPECT_EQ(head.height(), h);
        size_t pos = kPcxHeaderSize;
        PcxRowDecoder dec([&](uint8_t* buf, size_t n) {
            const size_t k = std::min(n, file.size() - pos);
            std::memcpy(buf, file.data() + pos, k);
            pos += k;
            return k;
        });
        RtvImage img(dec, head);
        ASSERT_EQ(img.width(), w);
        std::vector<uint8_t> row(img.stride());
        for (int y = 0; y < h; ++y) {
            img.read_row(row.data());
            EXPECT_EQ(row.front(), 0);
            EXPECT_EQ(row.back(), 0);
            for (int x = 0; x < img.bytes_per_line() * 8; ++x) {
                const int bit = (row[1 + x / 8] >> (7 - x % 8)) & 1;
                ASSERT_EQ(bit, b.at(x, y)) << x << "," << y;
            }
        }
        EXPECT_FALSE(img.data_ended());
        // Rows past the image are white.
        img.read_row(row.data());
        for (uint8_t v : row) EXPECT_EQ(v, 0);
    }
}

}  // namespace
