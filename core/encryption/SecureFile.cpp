#include "core/encryption/SecureFile.h"

#include "core/encryption/IContentDecrypter.h"
#include "core/encryption/IContentEncrypter.h"
#include "core/runtime/RootLogger.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>

namespace encryption {

namespace {

using Bytes = std::vector<unsigned char>;

// Runs every piece of the input through `transform` into the output; the
// output is removed on any failure.
bool streamFile(const std::string& inPath, const std::string& outPath, size_t chunkSize,
    const std::function<bool(const Bytes&, Bytes&)>& transform, const std::function<bool()>& finish)
{
    if (chunkSize == 0)
        chunkSize = kFileChunkSize;
    std::ifstream in(inPath, std::ios::binary);
    if (!in) {
        TELIQ_LOG(Error, "Unable to open the file to transform.");
        return false;
    }
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    if (!out) {
        TELIQ_LOG(Error, "Unable to open the transformed file for writing.");
        return false;
    }
    bool ok = true;
    Bytes piece(chunkSize);
    Bytes result;
    while (ok) {
        in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<size_t>(in.gcount());
        if (got == 0)
            break;
        if (got < piece.size())
            piece.resize(got);
        ok = transform(piece, result) && result.size() == got;
        if (ok)
            ok = static_cast<bool>(
                out.write(reinterpret_cast<const char*>(result.data()), static_cast<std::streamsize>(result.size())));
    }
    if (ok && in.bad()) {
        TELIQ_LOG(Error, "Reading the file failed.");
        ok = false;
    }
    out.close();
    if (ok && !out)
        ok = false;
    // The final check runs even after an earlier failure, so the cipher is finished.
    const bool finished = finish();
    ok = ok && finished;
    if (!ok)
        std::remove(outPath.c_str());
    return ok;
}

} // namespace

bool encryptFile(
    IContentEncrypter& encrypter, const std::string& plainPath, const std::string& encryptedPath, size_t chunkSize)
{
    return streamFile(
        plainPath, encryptedPath, chunkSize,
        [&encrypter](const Bytes& piece, Bytes& out) {
            out = encrypter.encrypt(piece);
            return !out.empty();
        },
        [] { return true; });
}

bool decryptFile(
    IContentDecrypter& decrypter, const std::string& encryptedPath, const std::string& plainPath, size_t chunkSize)
{
    const bool ok = streamFile(
        encryptedPath, plainPath, chunkSize,
        [&decrypter](const Bytes& piece, Bytes& out) {
            out = decrypter.decrypt(piece);
            return !out.empty();
        },
        [&decrypter] { return decrypter.finish(); });
    if (!ok)
        TELIQ_LOG(Error, "Decrypting the file failed; the partial file was removed.");
    return ok;
}

} // namespace encryption
