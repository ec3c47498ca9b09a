#include "core/encryption/EncryptionUtils.h"
#include "core/encryption/DatabaseKeyWrap.h"
#include "core/encryption/ErrorCodes.h"
#include "core/encryption/KeyContainer.h"
#include "core/encryption/tests/EncryptionTestSupport.h"

#include <gtest/gtest.h>

#include <cjose/cjose.h>
#include <openssl/evp.h>

#include <fstream>
#include <sys/stat.h>

using encryption::EncryptionUtils;

namespace {

web::json::value protectedHeader(const std::string& jwe)
{
    const auto dot = jwe.find('.');
    std::string part = jwe.substr(0, dot);
    for (auto& c : part) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    const auto bytes = base64Decode(part);
    return web::json::value::parse(std::string(bytes.begin(), bytes.end()));
}

std::string hex(const std::vector<unsigned char>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (auto b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

} // namespace

TEST(EncryptionUtils, EncryptNamesTheKeyOnlyWhenAKeyIdIsGiven)
{
    const auto key = EncryptionUtils::toJWKPtr(enctest::makeKey());
    const auto plain = protectedHeader(EncryptionUtils::encrypt("hello", key, "dir", ""));
    EXPECT_EQ(plain.as_object().size(), 2u);
    EXPECT_EQ(plain.at("alg").as_string(), "dir");
    EXPECT_EQ(plain.at("enc").as_string(), "A256GCM");
    const auto named = protectedHeader(EncryptionUtils::encrypt("hello", key, "dir", "kid-1"));
    EXPECT_EQ(named.at("kid").as_string(), "kid-1");
}

TEST(EncryptionUtils, TextWithEmbeddedNulRoundTripsWhole)
{
    const auto key = EncryptionUtils::toJWKPtr(enctest::makeKey());
    const std::string text("before\0after", 12);
    std::string out;
    ASSERT_TRUE(EncryptionUtils::decryptJWE(EncryptionUtils::encrypt(text, key, "dir", ""), key, out, true));
    EXPECT_EQ(out, text);
}

TEST(EncryptionUtils, EncryptWithoutAKeyFailsWithAnAssertion)
{
    enctest::Observed observed;
    const auto empty = EncryptionUtils::toJWKPtr(static_cast<_cjose_jwk_int*>(nullptr));
    EXPECT_EQ(EncryptionUtils::encrypt("x", empty, "dir", ""), "");
    EXPECT_TRUE(observed.asserts.has("err.code == CJOSE_ERR_NONE"));
}

TEST(EncryptionUtils, DecryptJWECases)
{
    const auto key = EncryptionUtils::toJWKPtr(enctest::makeKey());
    const auto other = EncryptionUtils::toJWKPtr(enctest::makeKey());
    const encryption::JwkPtr none;
    const std::string jwe = EncryptionUtils::encrypt("secret", key, "dir", "");
    struct Case {
        const char* name;
        std::string input;
        encryption::JwkPtr key;
        bool strict;
        bool ok;
        std::string output;
        const char* log;
    } cases[] = {
        {"empty input, no key", "", none, true, true, "", nullptr},
        {"no key", jwe, none, false, false, "untouched", "Failed to decrypt - Null key"},
        {"plain text, lenient", "plain words", key, false, true, "plain words", " returning input."},
        {"plain text, strict", "plain words", key, true, false, "untouched", "Failed to import JWE: "},
        {"wrong key", jwe, other, false, false, "untouched", "Failed to decrypt - outputBuffer is null: "},
        {"right key", jwe, key, true, true, "secret", nullptr},
    };
    for (const auto& c : cases) {
        enctest::Observed observed;
        std::string out = "untouched";
        EXPECT_EQ(EncryptionUtils::decryptJWE(c.input, c.key, out, c.strict), c.ok) << c.name;
        EXPECT_EQ(out, c.output) << c.name;
        if (c.log) {
            EXPECT_TRUE(observed.logged(c.log)) << c.name;
        }
    }
}

TEST(EncryptionUtils, ToEncryptionKeyCases)
{
    auto record = [](const char* json) { return web::json::value::parse(json); };
    struct Case {
        const char* json;
        bool made;
        int64_t expiry;
        const char* log;
    } cases[] = {
        {R"({"jwk":{"kty":"oct","k":"AA"},"uri":"kms://a"})", true, 0, nullptr},
        {R"({"jwk":{"kty":"oct","k":"AA"},"uri":"kms://a","createDate":"2020-01-02T00:00:00.000Z",)"
         R"("expirationDate":"2020-01-01T00:00:00.000Z"})",
            true, 0, nullptr},
        {R"({"jwk":{"kty":"oct","k":"AA"},"uri":"kms://a","expirationDate":"2020-01-01T00:00:00.000Z"})", true,
            1577836800000, nullptr},
        {R"({"jwk":{"kty":"oct","k":"AA"},"uri":5})", false, 0, "No uri info found."},
        {R"({"uri":"kms://a"})", false, 0, "No jwk info found."},
    };
    for (const auto& c : cases) {
        enctest::Observed observed;
        const auto key = EncryptionUtils::toEncryptionKey(record(c.json));
        ASSERT_EQ(key != nullptr, c.made) << c.json;
        if (key) {
            EXPECT_EQ(key->mExpiryTime, c.expiry) << c.json;
            EXPECT_EQ(key->mKeyUri, "kms://a");
            EXPECT_EQ(web::json::value::parse(key->mJwk).at("kty").as_string(), "oct");
        }
        if (c.log) {
            EXPECT_TRUE(observed.logged(c.log)) << c.json;
        }
    }
}

TEST(EncryptionUtils, RandomDataSizesAndAlphabets)
{
    const auto url = EncryptionUtils::generateRandomData(32, true);
    EXPECT_EQ(url.bytes.size(), 32u);
    EXPECT_EQ(url.encoded.size(), 43u);
    EXPECT_EQ(url.encoded.find('='), std::string::npos);
    const auto standard = EncryptionUtils::generateRandomData(32, false);
    EXPECT_EQ(standard.encoded.size(), 44u);
    EXPECT_EQ(standard.encoded.back(), '=');
    EXPECT_EQ(EncryptionUtils::generateRandomData(12, true).encoded.size(), 16u);

    enctest::Observed observed;
    const auto none = EncryptionUtils::generateRandomData(0, true);
    EXPECT_TRUE(none.bytes.empty() && none.encoded.empty());
    EXPECT_TRUE(observed.asserts.has("size > 0"));
}

TEST(EncryptionUtils, CheckCipherIVLength)
{
    enctest::Observed observed;
    EXPECT_TRUE(encryption::checkCipherIVLength(EVP_aes_128_cbc(), 16));
    EXPECT_FALSE(encryption::checkCipherIVLength(EVP_aes_128_cbc(), 12));
    EXPECT_TRUE(observed.logged("iv length required is : 16 bytes."));
}

TEST(EncryptionUtils, ErrorCodeNames)
{
    EXPECT_EQ(encryption::error_codes::toString(39001), "failed_to_retrieve_unbound_key");
    EXPECT_EQ(encryption::error_codes::toString(39006), "invalid_input");
    EXPECT_EQ(encryption::error_codes::toString(39018), "key_disallowed");
    EXPECT_EQ(encryption::error_codes::toString(42), "unknown: 42");
}

TEST(KeyContainer, StartsEmptyAndHandsOutTheOldestBatchFirst)
{
    encryption::KeyContainer container;
    EXPECT_EQ(container.mEphemeralKey, nullptr);
    EXPECT_EQ(container.mEphemeralKeyTime, 0);
    EXPECT_EQ(container.getUnboundKey(), nullptr);
    auto x = enctest::makeKey("x"), a = enctest::makeKey("a"), b = enctest::makeKey("b");
    container.mUnboundKeys.push_back(x);
    container.mUnboundKeys.insert(container.mUnboundKeys.begin(), {a, b});
    EXPECT_EQ(container.getUnboundKey(), x);
    EXPECT_EQ(container.getUnboundKey(), b);
    EXPECT_EQ(container.getUnboundKey(), a);
    EXPECT_EQ(container.getUnboundKey(), nullptr);
}

TEST(DatabaseKeyWrap, TransformXorsThePrefixOnly)
{
    const auto base = base64Decode(encryption::encryptionKey());
    ASSERT_EQ(base.size(), 36u);
    EXPECT_EQ(encryption::transform(""), base);
    const auto derived = encryption::transform(std::string(50, 'u'));
    ASSERT_EQ(derived.size(), 36u);
    EXPECT_EQ(derived[35], base[35] ^ 'u');
    const auto shortText = encryption::transform("ab");
    EXPECT_EQ(shortText[0], base[0] ^ 'a');
    EXPECT_EQ(shortText[2], base[2]);
}

// The defaults are a compatibility promise: this file content was computed
// by the openssl command line from the default values.
TEST(DatabaseKeyWrap, DefaultsStillOpenExistingKeyFiles)
{
    const std::string keyText = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
    const std::vector<unsigned char> plain(keyText.begin(), keyText.end());
    const auto wrapped = encryption::wrapDatabaseKey(plain, "user-db-42");
    EXPECT_EQ(hex(wrapped),
        "e7b115aa3d7ede2520b7f0899bb805ceed28ee4eec213ff59f079c5f7cd491323e3a5cc9df9ea5db15d41c026bd56c76");
    std::vector<unsigned char> back;
    ASSERT_TRUE(encryption::unwrapDatabaseKey(wrapped, "user-db-42", back));
    EXPECT_EQ(back, plain);
    std::vector<unsigned char> untouched{1};
    EXPECT_FALSE(encryption::unwrapDatabaseKey(wrapped, "someone-else", untouched));
    EXPECT_EQ(untouched, std::vector<unsigned char>{1});
}

TEST(DatabaseKeyWrap, SettingsReplaceTheDefaultsAndRejectBadValues)
{
    const auto defaults = encryption::defaultKeyWrapSettings();
    EXPECT_FALSE(encryption::setKeyWrapSettings({"c2hvcnQ=", defaults.initVector}));
    EXPECT_FALSE(encryption::setKeyWrapSettings({defaults.encryptionKey, std::vector<unsigned char>(12)}));
    EXPECT_EQ(encryption::encryptionKey(), defaults.encryptionKey);

    const std::vector<unsigned char> plain(44, 'k');
    const auto underDefaults = encryption::wrapDatabaseKey(plain, "u");
    encryption::KeyWrapSettings custom{std::string(48, 'Q'), std::vector<unsigned char>(16, 7)};
    ASSERT_TRUE(encryption::setKeyWrapSettings(custom));
    const auto underCustom = encryption::wrapDatabaseKey(plain, "u");
    EXPECT_NE(underCustom, underDefaults);
    std::vector<unsigned char> back;
    EXPECT_TRUE(encryption::unwrapDatabaseKey(underCustom, "u", back));
    EXPECT_EQ(back, plain);
    ASSERT_TRUE(encryption::setKeyWrapSettings(defaults));
    EXPECT_TRUE(encryption::unwrapDatabaseKey(underDefaults, "u", back));
}

TEST(DatabaseKeyWrap, KeyFileIsReadableByTheUserAlone)
{
    teliq::test::TempDir dir;
    const std::string path = dir / "temp_index_v2.tmp";
    {
        std::ofstream existing(path);
        existing << "old";
    }
    ::chmod(path.c_str(), 0644);
    const std::vector<unsigned char> wrapped(48, 0xab);
    ASSERT_TRUE(encryption::writeWrappedKeyFile(path, wrapped));
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 48);
    EXPECT_FALSE(encryption::writeWrappedKeyFile(dir / "missing/folder/file", wrapped));
}
