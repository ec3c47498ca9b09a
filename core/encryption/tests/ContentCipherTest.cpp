#include "core/encryption/ContentCiphers.h"
#include "core/encryption/ContentDecrypter.h"
#include "core/encryption/ContentEncrypter.h"
#include "core/encryption/IContentDecrypter.h"
#include "core/encryption/IContentEncrypter.h"
#include "core/encryption/SecureContentReference.h"
#include "core/encryption/tests/EncryptionTestSupport.h"

#include <gtest/gtest.h>

using Bytes = std::vector<unsigned char>;

namespace {

// Fixed key, IV and AAD, so that runs can be compared.
class FixedEncrypter : public ContentEncrypter {
public:
    using ContentEncrypter::ContentEncrypter;
    std::string aad = "2026-01-02T03:04:05.678Z";

protected:
    std::string generateAad() override { return aad; }
    std::string generateRandomKey() override { return base64URLEncode(Bytes(32, 0x11)); }
    std::string generateRandomIv() override { return base64URLEncode(Bytes(12, 0x22)); }
};

Bytes content(size_t size)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 31 + 7);
    return bytes;
}

Bytes concat(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The reference as JSON, read back with the room key.
web::json::value openReference(const std::string& scr, const std::shared_ptr<model::EncryptionKey>& key)
{
    std::string json;
    EXPECT_TRUE(encryption::decryptString(scr, key, json));
    return web::json::value::parse(json);
}

std::string referenceWith(const std::shared_ptr<model::EncryptionKey>& key, const std::string& member,
    const web::json::value& value, bool remove = false)
{
    web::json::value object = web::json::value::object();
    object["enc"] = web::json::value::string("A256GCM");
    object["key"] = web::json::value::string(base64URLEncode(Bytes(32, 1)));
    object["iv"] = web::json::value::string(base64URLEncode(Bytes(12, 2)));
    object["aad"] = web::json::value::string("aad");
    object["tag"] = web::json::value::string(base64URLEncode(Bytes(16, 3)));
    object["loc"] = web::json::value::string("https://files.example/1");
    if (remove)
        object.erase(member);
    else if (!member.empty())
        object[member] = value;
    return encryption::encryptString(object.serialize(), key);
}

} // namespace

TEST(StringCipher, RoundTripAndFailures)
{
    const auto key = enctest::makeKey();
    const auto other = enctest::makeKey("kms://kms.example/keys/2");
    const std::string jwe = encryption::encryptString("Hello <b>room</b>", key);
    std::string out = "untouched";
    EXPECT_TRUE(encryption::decryptString(jwe, key, out));
    EXPECT_EQ(out, "Hello <b>room</b>");

    out = "untouched";
    EXPECT_FALSE(encryption::decryptString(jwe, other, out));
    EXPECT_EQ(out, "untouched");

    enctest::Observed observed;
    EXPECT_FALSE(encryption::decryptString(jwe, nullptr, out));
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(observed.asserts.expressions().empty());
}

// A text that must be encrypted but is not a JWE is never taken as decrypted.
TEST(StringCipher, PlainTextIsNotReportedAsDecrypted)
{
    std::string out = "untouched";
    EXPECT_FALSE(encryption::decryptString("<img src=x onerror=alert(1)>", enctest::makeKey(), out));
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(encryption::decryptString("", enctest::makeKey(), out));
    EXPECT_EQ(out, "");
}

TEST(StringCipher, KeyWithoutUriStillEncryptsAfterAnAssertion)
{
    enctest::Observed observed;
    auto key = enctest::makeKey();
    key->mKeyUri.clear();
    EXPECT_FALSE(encryption::encryptString("x", key).empty());
    EXPECT_TRUE(observed.asserts.has("!key->getKeyUri().empty()"));
    EXPECT_EQ(encryption::encryptString("x", nullptr), "");
    EXPECT_TRUE(observed.asserts.has("key != nullptr"));
}

TEST(ContentEncrypter, SameContentInAnyPiecesGivesTheSameCiphertextAndTag)
{
    const auto key = enctest::makeKey();
    const Bytes plain = content(100000);
    std::vector<std::vector<size_t>> splits = {{100000}, {1, 99999}, {16, 17, 99967}, {50000, 50000}};
    Bytes firstCipher;
    std::string firstTag;
    for (const auto& split : splits) {
        FixedEncrypter encrypter(key);
        ASSERT_TRUE(encrypter.init());
        std::vector<Bytes> pieces;
        size_t at = 0;
        for (size_t n : split) {
            pieces.push_back(encrypter.encrypt(Bytes(plain.begin() + at, plain.begin() + at + n)));
            EXPECT_EQ(pieces.back().size(), n);
            at += n;
        }
        const auto reference = openReference(encrypter.getSecureContentReference("loc"), key);
        const Bytes cipher = concat(pieces);
        if (firstCipher.empty()) {
            firstCipher = cipher;
            firstTag = reference.at("tag").as_string();
            EXPECT_EQ(firstTag.size(), 22u);
        } else {
            EXPECT_EQ(cipher, firstCipher);
            EXPECT_EQ(reference.at("tag").as_string(), firstTag);
        }
    }
}

TEST(ContentEncrypter, ReferenceRoundTripsThroughADecrypter)
{
    const auto key = enctest::makeKey();
    auto encrypter = encryption::createContentEncrypter(key);
    ASSERT_TRUE(encrypter);
    const Bytes plain = content(5000);
    const Bytes cipher = encrypter->encrypt(plain);
    const std::string scr = encrypter->getSecureContentReference("https://files.example/abc");
    const auto reference = openReference(scr, key);
    EXPECT_EQ(reference.at("enc").as_string(), "A256GCM");
    EXPECT_EQ(reference.at("key").as_string().size(), 43u);
    EXPECT_EQ(reference.at("iv").as_string().size(), 16u);
    EXPECT_EQ(reference.at("aad").as_string().size(), 24u);

    auto decrypter = encryption::createContentDecrypter(scr, key);
    ASSERT_TRUE(decrypter);
    EXPECT_EQ(decrypter->getContentUrl(), "https://files.example/abc");
    EXPECT_EQ(
        decrypter->decrypt(Bytes(cipher.begin(), cipher.begin() + 1000)), Bytes(plain.begin(), plain.begin() + 1000));
    EXPECT_EQ(decrypter->decrypt(Bytes(cipher.begin() + 1000, cipher.end())), Bytes(plain.begin() + 1000, plain.end()));
    EXPECT_TRUE(decrypter->finish());
}

TEST(ContentEncrypter, EmptyContentStillGetsAValidReference)
{
    const auto key = enctest::makeKey();
    auto encrypter = encryption::createContentEncrypter(key);
    EXPECT_TRUE(encrypter->encrypt({}).empty());
    const std::string scr = encrypter->getSecureContentReference("loc");
    auto decrypter = encryption::createContentDecrypter(scr, key);
    ASSERT_TRUE(decrypter);
    EXPECT_TRUE(decrypter->finish());
}

TEST(ContentEncrypter, LocationRulesAndOneReferenceOnly)
{
    enctest::Observed observed;
    const auto key = enctest::makeKey();
    auto encrypter = encryption::createContentEncrypter(key);
    encrypter->encrypt(content(10));
    EXPECT_EQ(encrypter->getSecureContentReference(""), "");
    EXPECT_TRUE(observed.logged("Empty loc."));
    EXPECT_FALSE(encrypter->getSecureContentReference("loc").empty());
    EXPECT_EQ(encrypter->getSecureContentReference("loc"), "");
    EXPECT_TRUE(observed.asserts.has("false"));
    EXPECT_TRUE(encrypter->encrypt(content(10)).empty());
}

TEST(ContentEncrypter, EachEncrypterHasItsOwnKeyAndIv)
{
    const auto key = enctest::makeKey();
    auto one = openReference(encryption::createContentEncrypter(key)->getSecureContentReference("l"), key);
    auto two = openReference(encryption::createContentEncrypter(key)->getSecureContentReference("l"), key);
    EXPECT_NE(one.at("key").as_string(), two.at("key").as_string());
    EXPECT_NE(one.at("iv").as_string(), two.at("iv").as_string());
}

TEST(ContentEncrypter, NoKeyGivesNoEncrypter)
{
    enctest::Observed observed;
    EXPECT_FALSE(encryption::createContentEncrypter(nullptr));
    EXPECT_TRUE(observed.logged("Invalid key"));
    auto broken = std::make_shared<model::EncryptionKey>("{not a jwk", "kms://k", 0);
    EXPECT_FALSE(encryption::createContentEncrypter(broken));
    EXPECT_TRUE(observed.logged("Error importing jwk: "));
}

TEST(ContentDecrypter, RejectedReferences)
{
    const auto key = enctest::makeKey();
    const auto other = enctest::makeKey("kms://kms.example/keys/other");
    struct Case {
        const char* name;
        std::string scr;
        std::shared_ptr<model::EncryptionKey> key;
        std::vector<const char*> logs;
    } cases[] = {
        {"empty reference", "", key, {"Invalid inputs. hasKey: true, hasScr: false", "mKey is null"}},
        {"no key", referenceWith(key, "", {}), nullptr,
            {"Invalid inputs. hasKey: false, hasScr: true", "mKey is null"}},
        {"another room's key", referenceWith(other, "", {}), key, {"Unable to decrypt JWE"}},
        {"not a JWE", "{\"enc\":\"A256GCM\"}", key, {"Unable to decrypt JWE"}},
        {"enc", referenceWith(key, "enc", web::json::value::string("A128GCM")), key,
            {"Unable to extract enc.", "Error parsing SCR"}},
        {"key of 16 bytes", referenceWith(key, "key", web::json::value::string(base64URLEncode(Bytes(16, 1)))), key,
            {"Key length is not 32", "Error parsing SCR"}},
        {"iv of 16 bytes", referenceWith(key, "iv", web::json::value::string(base64URLEncode(Bytes(16, 1)))), key,
            {"IV length is not 12", "Error parsing SCR"}},
        {"no loc", referenceWith(key, "loc", {}, true), key, {"Unable to extract loc."}},
        {"tag not text", referenceWith(key, "tag", web::json::value::number(3)), key, {"Unable to extract tag."}},
        {"empty tag", referenceWith(key, "tag", web::json::value::string("")), key, {"EVP_CIPHER_CTX_ctrl failed"}},
    };
    for (const auto& c : cases) {
        enctest::Observed observed;
        EXPECT_FALSE(encryption::createContentDecrypter(c.scr, c.key)) << c.name;
        for (const char* line : c.logs)
            EXPECT_TRUE(observed.logged(line)) << c.name << ": " << line;
    }
}

TEST(ContentDecrypter, EmptyLocationIsAccepted)
{
    const auto key = enctest::makeKey();
    auto decrypter = encryption::createContentDecrypter(referenceWith(key, "loc", web::json::value::string("")), key);
    ASSERT_TRUE(decrypter);
    EXPECT_EQ(decrypter->getContentUrl(), "");
}

TEST(ContentDecrypter, ChangedAadFailsTheTagCheck)
{
    const auto key = enctest::makeKey();
    FixedEncrypter encrypter(key);
    ASSERT_TRUE(encrypter.init());
    const Bytes cipher = encrypter.encrypt(content(64));
    auto reference = openReference(encrypter.getSecureContentReference("loc"), key);
    reference["aad"] = web::json::value::string("2026-01-02T03:04:05.679Z");
    auto decrypter = encryption::createContentDecrypter(encryption::encryptString(reference.serialize(), key), key);
    ASSERT_TRUE(decrypter);
    EXPECT_EQ(decrypter->decrypt(cipher).size(), 64u);
    EXPECT_FALSE(decrypter->finish());

    enctest::Observed observed;
    EXPECT_TRUE(decrypter->decrypt(cipher).empty());
    EXPECT_TRUE(observed.logged("Unable to decrypt."));
}

TEST(ContentDecrypter, EmptyPieceGivesNothing)
{
    const auto key = enctest::makeKey();
    auto encrypter = encryption::createContentEncrypter(key);
    auto decrypter = encryption::createContentDecrypter(encrypter->getSecureContentReference("loc"), key);
    enctest::Observed observed;
    EXPECT_TRUE(decrypter->decrypt({}).empty());
    EXPECT_TRUE(observed.logged("Encrypted Buffer is empty"));
}
