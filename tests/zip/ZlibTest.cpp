#include <gtest/gtest.h>

#include "ZipWriter.h"
#include "zip/Zlib.h"

namespace plugwell {
namespace {

using test::toBytes;

TEST(Zlib, ExceptionsCarryTheFixedMessageOfTheirCode) {
    const std::vector<std::pair<int, std::string>> table = {
        {1, "The stream has ended."},
        {2, "The stream is compressed with a custom dictionary."},
        {-1,
         "A system error occurred during the operation. Consult the system last error value for details."},
        {-2, "The stream state is inconsistent or invalid."},
        {-3, "The input buffer contains invalid or incomplete deflate data."},
        {-4, "There is insufficient available memory to perform the requested operation."},
        {-5, "The requested operation requires a larger output buffer."},
        {-6, "The zlib library is a different version than what was expected (needs: 1.2.8; has: " +
                 zlib::version() + ")."},
        {0, "Unknown error"},
        {-7, "Unknown error"},
        {1000, "Unknown error"},
    };
    for (const auto& [code, message] : table) {
        const zlib::ZlibException error(code);
        EXPECT_EQ(error.errorNumber(), code);
        EXPECT_EQ(error.message(), message) << code;
        EXPECT_EQ(std::string(error.what()), message);
    }
    EXPECT_EQ(
        zlib::ZlibException(-3, "invalid block type").message(),
        "The input buffer contains invalid or incomplete deflate data.\nAdditional info: invalid block type");
}

TEST(Zlib, ReportsTheLinkedLibrary) {
    EXPECT_TRUE(zlib::isAvailable());
    EXPECT_EQ(zlib::version(), zlibVersion());
}

TEST(Zlib, Crc32ContinuesAndStopsWhereAsked) {
    const auto data = toBytes("123456789");
    EXPECT_EQ(zlib::crc32Of(data), 0xCBF43926u);
    const std::span<const std::uint8_t> all(data);
    EXPECT_EQ(zlib::crc32Of(all.subspan(4), zlib::crc32Of(all.first(4))), 0xCBF43926u);
    EXPECT_EQ(zlib::crc32Of(data, 0, 4), zlib::crc32Of(all.first(4)));
    EXPECT_EQ(zlib::crc32Of({}, 77), 77u);
}

TEST(Zlib, InflaterDecodesAWholeSourceInBoundedPieces) {
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += std::to_string(i * 7919) + ' ';
    }
    const std::string packed = test::deflateRaw(text);
    auto source =
        std::make_shared<MemoryStream>(std::make_shared<std::vector<std::uint8_t>>(toBytes(packed)));

    class Collect : public ByteSink {
    public:
        void write(std::span<const std::uint8_t> data) override {
            EXPECT_LE(data.size(), 16384u);
            text.append(reinterpret_cast<const char*>(data.data()), data.size());
        }
        std::string text;
    } sink;
    zlib::Inflater inflater(-15);
    EXPECT_TRUE(inflater.inflate(source.get(), sink, -1));
    EXPECT_EQ(inflater.lastError(), Z_STREAM_END);
    EXPECT_EQ(sink.text, text);
    EXPECT_TRUE(source->eof());
}

}  // namespace
}  // namespace plugwell
