// Round trips with keys made by the local stand-in's own key-service code,
// and JWE texts made and read by its JOSE library: what the client encrypts
// a peer reads, and the other way round.
#include "core/encryption/ContentCiphers.h"
#include "core/encryption/IContentDecrypter.h"
#include "core/encryption/IContentEncrypter.h"
#include "core/encryption/tests/EncryptionTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// Runs a script with the stand-in's modules importable; its standard output.
bool runPython(const std::string& script, const std::string& input, std::string& output)
{
    const char* source = std::getenv("TELIQ_SOURCE_DIR");
    if (!source)
        return false;
    teliq::test::TempDir dir;
    {
        std::ofstream(dir / "script.py") << "import sys, json\nsys.path.insert(0, " << '"' << source
                                         << "/localcloud\")\n"
                                         << script;
        std::ofstream(dir / "input.json") << input;
    }
    const std::string command = "/usr/bin/python3 " + (dir / "script.py") + " < " + (dir / "input.json") + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char buffer[4096];
    output.clear();
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    return pclose(pipe) == 0;
}

const char kMakeKeyAndText[] = R"(
from cloud import kms
from jwcrypto import jwk
service = kms.KeyService.__new__(kms.KeyService)
service.keys = {}
status, body = service.create_keys("user-1", {"count": 1})
record = body["keys"][0]
text = json.load(sys.stdin)["text"]
print(json.dumps({"record": record, "jwe": kms.jwe_encrypt(text, jwk.JWK(**record["jwk"]))}))
)";

const char kReadText[] = R"(
from cloud import kms
from jwcrypto import jwk
given = json.load(sys.stdin)
print(kms.jwe_decrypt(given["jwe"], jwk.JWK(**given["jwk"]), "dir").decode("utf-8"), end="")
)";

} // namespace

TEST(ServiceKeys, TextsRoundTripWithThePeersLibrary)
{
    web::json::value in = web::json::value::object();
    in["text"] = web::json::value::string("Grüße aus dem Raum <b>42</b>");
    std::string out;
    if (!runPython(kMakeKeyAndText, in.serialize(), out))
        GTEST_SKIP() << "the stand-in's Python modules are not available: " << out;
    const auto made = web::json::value::parse(out);
    const auto key = encryption::EncryptionUtils::toEncryptionKey(made.at("record"));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->mKeyUri.rfind("kms://", 0), 0u);

    std::string clear;
    ASSERT_TRUE(encryption::decryptString(made.at("jwe").as_string(), key, clear));
    EXPECT_EQ(clear, "Grüße aus dem Raum <b>42</b>");

    web::json::value reply = web::json::value::object();
    reply["jwk"] = web::json::value::parse(key->mJwk);
    reply["jwe"] = web::json::value::string(encryption::encryptString("Antwort ✓", key));
    ASSERT_TRUE(runPython(kReadText, reply.serialize(), out)) << out;
    EXPECT_EQ(out, "Antwort ✓");
}

TEST(ServiceKeys, SecureContentReferenceUnderAServiceKey)
{
    web::json::value in = web::json::value::object();
    in["text"] = web::json::value::string("unused");
    std::string out;
    if (!runPython(kMakeKeyAndText, in.serialize(), out))
        GTEST_SKIP() << "the stand-in's Python modules are not available: " << out;
    const auto key = encryption::EncryptionUtils::toEncryptionKey(web::json::value::parse(out).at("record"));
    ASSERT_TRUE(key);
    auto encrypter = encryption::createContentEncrypter(key);
    ASSERT_TRUE(encrypter);
    const std::vector<unsigned char> content(70000, 0x5a);
    const auto cipher = encrypter->encrypt(content);
    const std::string scr = encrypter->getSecureContentReference("https://files.example/x");

    // The peer reads the reference with the room key alone.
    web::json::value reply = web::json::value::object();
    reply["jwk"] = web::json::value::parse(key->mJwk);
    reply["jwe"] = web::json::value::string(scr);
    ASSERT_TRUE(runPython(kReadText, reply.serialize(), out)) << out;
    const auto reference = web::json::value::parse(out);
    EXPECT_EQ(reference.at("loc").as_string(), "https://files.example/x");

    auto decrypter = encryption::createContentDecrypter(scr, key);
    ASSERT_TRUE(decrypter);
    EXPECT_EQ(decrypter->decrypt(cipher), content);
    EXPECT_TRUE(decrypter->finish());
}
