#include "core/network/EncryptingFileStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using Concurrency::streams::encrypting_file_stream;

namespace {

class EncryptingFileStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mPath = (std::filesystem::temp_directory_path() / ("teliq-efs-" + std::to_string(::getpid()))).string();
    }
    void TearDown() override { std::remove(mPath.c_str()); }

    void write(const std::string& content)
    {
        std::ofstream out(mPath, std::ios::binary);
        out << content;
    }

    std::string mPath;
};

TEST_F(EncryptingFileStreamTest, EveryBlockPassesThroughTheTransformInOrder)
{
    write("abcdefghij");
    std::vector<size_t> sizes;
    auto stream
        = encrypting_file_stream<unsigned char>::open_istream(mPath, [&sizes](const std::vector<unsigned char>& block) {
              sizes.push_back(block.size());
              auto out = block;
              for (auto& b : out)
                  b = static_cast<unsigned char>(b - 'a' + 'A');
              return out;
          }).get();
    EXPECT_EQ(stream.streambuf().size(), 10u);
    std::string delivered;
    unsigned char buffer[4];
    for (;;) {
        size_t n = stream.streambuf().getn(buffer, 4).get();
        if (n == 0)
            break;
        delivered.append(reinterpret_cast<char*>(buffer), n);
    }
    EXPECT_EQ(delivered, "ABCDEFGHIJ");
    ASSERT_GE(sizes.size(), 3u);
    EXPECT_EQ(sizes[0], 4u);
    EXPECT_EQ(sizes[1], 4u);
    EXPECT_EQ(sizes[2], 2u);
    stream.close().wait();
}

TEST_F(EncryptingFileStreamTest, WithoutTransformTheFileIsDeliveredUnchanged)
{
    write("plain bytes");
    auto stream = encrypting_file_stream<unsigned char>::open_istream(mPath, {}).get();
    std::vector<unsigned char> buffer(64);
    size_t n = stream.streambuf().getn(buffer.data(), buffer.size()).get();
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<long>(n)), "plain bytes");
    unsigned char* ptr = nullptr;
    size_t count = 1;
    EXPECT_FALSE(stream.streambuf().acquire(ptr, count));
    EXPECT_EQ(count, 0u);
    stream.close().wait();
}

TEST_F(EncryptingFileStreamTest, ATransformThatFailsFailsTheReadInsteadOfDeliveringTheFile)
{
    write("secret content");
    for (int mode = 0; mode < 2; ++mode) {
        SCOPED_TRACE(mode);
        auto stream = encrypting_file_stream<unsigned char>::open_istream(
            mPath, [mode](const std::vector<unsigned char>& block) -> std::vector<unsigned char> {
                if (mode == 0)
                    return {};
                if (!block.empty())
                    throw std::runtime_error("no cipher");
                return block;
            }).get();
        std::vector<unsigned char> buffer(8, 0);
        EXPECT_ANY_THROW(stream.streambuf().getn(buffer.data(), buffer.size()).get());
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(8, '\0'));
        stream.close().wait();
    }
}

TEST_F(EncryptingFileStreamTest, AFailedBlockFromTheBufferFailsTheTaskInsteadOfThrowingAtOnce)
{
    // The first read fills the file layer's buffer; the second is served
    // from it, and its transform fails.
    write("abcdefghijklmnop");
    auto calls = std::make_shared<int>(0);
    auto stream = encrypting_file_stream<unsigned char>::open_istream(
        mPath, [calls](const std::vector<unsigned char>& block) -> std::vector<unsigned char> {
            if (++*calls == 2)
                throw std::runtime_error("no cipher");
            return block;
        }).get();
    unsigned char buffer[4] = {};
    ASSERT_EQ(stream.streambuf().getn(buffer, 4).get(), 4u);
    unsigned char second[4] = {};
    pplx::task<size_t> read;
    ASSERT_NO_THROW(read = stream.streambuf().getn(second, 4));
    EXPECT_ANY_THROW(read.get());
    EXPECT_EQ(std::string(second, second + 4), std::string(4, '\0'));
    EXPECT_EQ(*calls, 2);
    stream.close().wait();
}

TEST_F(EncryptingFileStreamTest, MissingFileFailsTheOpen)
{
    EXPECT_ANY_THROW(encrypting_file_stream<unsigned char>::open_istream(mPath + ".none", {}).get());
}

} // namespace
