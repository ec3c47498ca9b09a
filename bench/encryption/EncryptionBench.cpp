// 100 MB through the secure content reference, each figure beside its
// baseline in the same run:
// - encrypting and decrypting a buffer in 1 MB pieces through the content
//   ciphers against OpenSSL's AES-256-GCM over the same buffer in one call;
// - encrypting and decrypting a file through the content ciphers against
//   the same reads and writes without a cipher (the I/O floor) and the
//   buffer baseline;
// - peak memory of the file path for 10 MB and 100 MB files, each measured
//   in a child process of its own before anything else is allocated: the
//   file path streams, so the peak must not grow with the file.
#include "core/encryption/ContentCiphers.h"
#include "core/encryption/EncryptionUtils.h"
#include "core/encryption/IContentDecrypter.h"
#include "core/encryption/IContentEncrypter.h"
#include "core/encryption/SecureFile.h"
#include "core/model/EncryptionKey.h"
#include "core/runtime/Base64.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kSize = size_t(100) << 20;
constexpr size_t kPiece = size_t(1) << 20;
using Bytes = std::vector<unsigned char>;

std::shared_ptr<model::EncryptionKey> roomKey()
{
    Bytes secret(32);
    RAND_bytes(secret.data(), 32);
    return std::make_shared<model::EncryptionKey>(
        "{\"kty\":\"oct\",\"k\":\"" + base64URLEncode(secret) + "\"}", "kms://bench/key", 0);
}

const Bytes& data()
{
    static const Bytes bytes = [] {
        Bytes b(kSize);
        RAND_bytes(b.data(), static_cast<int>(b.size()));
        return b;
    }();
    return bytes;
}

std::string folder()
{
    static const std::string path = [] {
        std::string pattern = "/tmp/teliq-encryption-bench-XXXXXX";
        return std::string(mkdtemp(pattern.data()));
    }();
    return path;
}

void writeFile(const std::string& path, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    Bytes piece(kPiece);
    for (size_t done = 0; done < size; done += piece.size()) {
        RAND_bytes(piece.data(), static_cast<int>(piece.size()));
        out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    }
}

// One GCM pass over the whole buffer, encrypting or decrypting.
void openSslGcm(bool encrypt, const Bytes& in, Bytes& out)
{
    static const Bytes key(32, 7), iv(12, 9);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    unsigned char tag[16] = {};
    if (encrypt) {
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), iv.data());
        EVP_EncryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>("aad"), 3);
        EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
        EVP_EncryptFinal_ex(ctx, out.data() + n, &n);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    } else {
        EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), iv.data());
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag);
        EVP_DecryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>("aad"), 3);
        EVP_DecryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
        EVP_DecryptFinal_ex(ctx, out.data() + n, &n);
    }
    EVP_CIPHER_CTX_free(ctx);
}

void BM_OpenSslGcmBaseline(benchmark::State& state)
{
    const Bytes& in = data();
    Bytes cipher(in.size()), plain(in.size());
    for (auto _ : state) {
        openSslGcm(true, in, cipher);
        openSslGcm(false, cipher, plain);
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_OpenSslGcmBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ContentCiphersBuffer(benchmark::State& state)
{
    // The same buffer, as the 1 MB pieces a caller hands over.
    std::vector<Bytes> pieces;
    for (size_t at = 0; at < kSize; at += kPiece)
        pieces.emplace_back(data().begin() + static_cast<std::ptrdiff_t>(at),
            data().begin() + static_cast<std::ptrdiff_t>(at + kPiece));
    const auto key = roomKey();
    std::vector<Bytes> cipher(pieces.size()), plain(pieces.size());
    for (auto _ : state) {
        auto encrypter = encryption::createContentEncrypter(key);
        for (size_t i = 0; i < pieces.size(); ++i)
            cipher[i] = encrypter->encrypt(pieces[i]);
        const std::string scr = encrypter->getSecureContentReference("https://files.example/bench");
        auto decrypter = encryption::createContentDecrypter(scr, key);
        for (size_t i = 0; i < cipher.size(); ++i)
            plain[i] = decrypter->decrypt(cipher[i]);
        if (!decrypter->finish() || plain.back() != pieces.back())
            state.SkipWithError("round trip failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_ContentCiphersBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file path's floor: the same reads and writes, in the same pieces, with no cipher.
void copyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    Bytes piece(encryption::kFileChunkSize);
    while (in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size())) || in.gcount())
        out.write(reinterpret_cast<const char*>(piece.data()), in.gcount());
}

void BM_FileCopyBaseline(benchmark::State& state)
{
    const std::string plainPath = folder() + "/plain", copyPath = folder() + "/copy", outPath = folder() + "/out";
    writeFile(plainPath, kSize);
    for (auto _ : state) {
        copyFile(plainPath, copyPath);
        copyFile(copyPath, outPath);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
    std::remove(plainPath.c_str());
    std::remove(copyPath.c_str());
    std::remove(outPath.c_str());
}
BENCHMARK(BM_FileCopyBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ContentCiphersFile(benchmark::State& state)
{
    const std::string plainPath = folder() + "/plain", encryptedPath = folder() + "/encrypted",
                      outPath = folder() + "/out";
    writeFile(plainPath, kSize);
    const auto key = roomKey();
    for (auto _ : state) {
        auto encrypter = encryption::createContentEncrypter(key);
        bool ok = encryption::encryptFile(*encrypter, plainPath, encryptedPath);
        auto decrypter = encryption::createContentDecrypter(encrypter->getSecureContentReference("loc"), key);
        ok = ok && decrypter && encryption::decryptFile(*decrypter, encryptedPath, outPath);
        if (!ok)
            state.SkipWithError("file round trip failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
    std::remove(plainPath.c_str());
    std::remove(encryptedPath.c_str());
    std::remove(outPath.c_str());
}
BENCHMARK(BM_ContentCiphersFile)->Unit(benchmark::kMillisecond)->UseRealTime();

long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The growth of the peak resident size while a file of that size is
// encrypted and decrypted, in a fresh child process.
long filePathPeakGrowthKb(size_t size)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const std::string base = folder() + "/mem-" + std::to_string(size);
        writeFile(base + ".plain", size);
        const auto key = roomKey();
        const long before = peakKb();
        auto encrypter = encryption::createContentEncrypter(key);
        encryption::encryptFile(*encrypter, base + ".plain", base + ".encrypted");
        auto decrypter = encryption::createContentDecrypter(encrypter->getSecureContentReference("loc"), key);
        const bool ok = decrypter && encryption::decryptFile(*decrypter, base + ".encrypted", base + ".out");
        long growth = ok ? peakKb() - before : -1;
        for (const char* suffix : {".plain", ".encrypted", ".out"})
            std::remove((base + suffix).c_str());
        if (write(fds[1], &growth, sizeof growth) != sizeof growth)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    long growth = -1;
    if (read(fds[0], &growth, sizeof growth) != sizeof growth)
        growth = -1;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return growth;
}

} // namespace

int main(int argc, char** argv)
{
    const long small = filePathPeakGrowthKb(size_t(10) << 20);
    const long large = filePathPeakGrowthKb(kSize);
    std::printf("file path peak memory growth: 10 MB file %ld KB, 100 MB file %ld KB\n", small, large);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rmdir(folder().c_str());
    return 0;
}
