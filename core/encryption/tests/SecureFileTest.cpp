#include "core/encryption/SecureFile.h"
#include "core/encryption/ContentCiphers.h"
#include "core/encryption/IContentDecrypter.h"
#include "core/encryption/IContentEncrypter.h"
#include "core/encryption/tests/EncryptionTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using Bytes = std::vector<unsigned char>;

namespace {

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct EncryptedFile {
    std::shared_ptr<model::EncryptionKey> key = enctest::makeKey();
    teliq::test::TempDir dir;
    Bytes plain;
    std::string scr;

    explicit EncryptedFile(size_t size)
    {
        plain.resize(size);
        for (size_t i = 0; i < size; ++i)
            plain[i] = static_cast<unsigned char>((i * 7919) >> 3);
        writeFile(dir / "plain", plain);
        auto encrypter = encryption::createContentEncrypter(key);
        EXPECT_TRUE(encryption::encryptFile(*encrypter, dir / "plain", dir / "encrypted", 65536));
        scr = encrypter->getSecureContentReference("https://files.example/f");
    }
};

} // namespace

TEST(SecureFile, RoundTripInPieces)
{
    EncryptedFile file(3 * 65536 + 123);
    EXPECT_EQ(readFile(file.dir / "encrypted").size(), file.plain.size());
    EXPECT_NE(readFile(file.dir / "encrypted"), file.plain);
    auto decrypter = encryption::createContentDecrypter(file.scr, file.key);
    ASSERT_TRUE(decrypter);
    ASSERT_TRUE(encryption::decryptFile(*decrypter, file.dir / "encrypted", file.dir / "out", 10000));
    EXPECT_EQ(readFile(file.dir / "out"), file.plain);
}

// A file that fails the tag check is never left behind as if complete.
TEST(SecureFile, UnauthenticFilesAreRemovedAndReported)
{
    struct Case {
        const char* name;
        std::function<void(EncryptedFile&)> spoil;
    } cases[] = {
        {"tampered",
            [](EncryptedFile& f) {
                Bytes bytes = readFile(f.dir / "encrypted");
                bytes[bytes.size() / 2] ^= 0x01;
                writeFile(f.dir / "encrypted", bytes);
            }},
        {"truncated",
            [](EncryptedFile& f) {
                Bytes bytes = readFile(f.dir / "encrypted");
                bytes.resize(bytes.size() - 1);
                writeFile(f.dir / "encrypted", bytes);
            }},
        {"another file's reference",
            [](EncryptedFile& f) {
                auto encrypter = encryption::createContentEncrypter(f.key);
                encrypter->encrypt(f.plain);
                f.scr = encrypter->getSecureContentReference("https://files.example/f");
            }},
    };
    for (const auto& c : cases) {
        EncryptedFile file(200000);
        c.spoil(file);
        auto decrypter = encryption::createContentDecrypter(file.scr, file.key);
        ASSERT_TRUE(decrypter) << c.name;
        enctest::Observed observed;
        EXPECT_FALSE(encryption::decryptFile(*decrypter, file.dir / "encrypted", file.dir / "out")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(file.dir / "out")) << c.name;
        EXPECT_TRUE(observed.logged("Content tag mismatch")) << c.name;
    }
}

TEST(SecureFile, WrongRoomKeyMakesNoDecrypter)
{
    EncryptedFile file(1000);
    EXPECT_FALSE(encryption::createContentDecrypter(file.scr, enctest::makeKey("kms://other")));
}

TEST(SecureFile, MissingInputLeavesNoOutput)
{
    EncryptedFile file(10);
    auto decrypter = encryption::createContentDecrypter(file.scr, file.key);
    EXPECT_FALSE(encryption::decryptFile(*decrypter, file.dir / "absent", file.dir / "out"));
    EXPECT_FALSE(std::filesystem::exists(file.dir / "out"));
}
