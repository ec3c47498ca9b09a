// Shared files against baselines measured in the same run, on the local
// stand-in over HTTPS, so the figures read as ratios:
// - a 100 MB file through sendContent (spaces, session, encrypted streamed
//   upload, finish, reference) against the HTTP client's plain upload of the
//   same file (goal: at most 1.3);
// - the download of that file through downloadSharedContent (decrypted to
//   disk, tag checked) against the HTTP client's plain download of the same
//   bytes to a file (goal: at most 1.3);
// - the peak memory growth of a send and a download of a 10 MB and of a
//   100 MB file, each in a fresh process: it must not grow with the file.
#include "core/conversation/tests/SharedFilesTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <sys/resource.h>

using namespace filestest;

namespace {

constexpr size_t kSize = size_t(100) << 20;

std::unique_ptr<FilesWorld> gWorld;

FilesWorld& world()
{
    if (!gWorld)
        gWorld = std::make_unique<FilesWorld>();
    return *gWorld;
}

const std::string& bigFile()
{
    static const std::string path = [] {
        const std::string p = world().files.path() + "/big.bin";
        std::ofstream out(p, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 31 + 7);
        for (size_t written = 0; written < kSize; written += block.size())
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        return p;
    }();
    return path;
}

// The last message sent through sendContent, for the download benchmarks.
MessagePtr gSent;

bool sendAndWait(FilesWorld& w, const std::string& path)
{
    const size_t before = w.messages->posts().size();
    if (w.manager->sendContent(w.roomId, "", {}, {FileData(path, nullptr)}) != SendContentAccepted)
        return false;
    if (!w.messages->signal.waitFor([&] { return w.messages->posts().size() > before; }, std::chrono::seconds(600)))
        return false;
    gSent = w.messages->posts().back().second;
    return gSent->sharedContents && !gSent->sharedContents->front().contentUrl.empty();
}

bool downloadAndWait(FilesWorld& w)
{
    // The listener stays cheap: it runs on the transfer's path for every piece.
    w.notifications->quietProgress = true;
    const size_t before = w.notifications->outcomes.load();
    w.manager->downloadSharedContent(w.roomId, gSent->messageId, 0, w.downloadFolder());
    w.notifications->signal.waitFor(
        [&] { return w.notifications->outcomes.load() > before; }, std::chrono::seconds(600));
    const auto complete = w.notifications->of("complete");
    if (complete.size() == 0 || w.notifications->count("failed") != 0)
        return false;
    std::remove(complete.back().path.c_str());
    return true;
}

void BM_SendContent100MB(benchmark::State& state)
{
    auto& w = world();
    const auto& path = bigFile();
    for (auto _ : state) {
        if (!sendAndWait(w, path))
            state.SkipWithError("the send did not complete");
    }
}

void BM_HttpClientPlainUpload100MB(benchmark::State& state)
{
    auto& w = world();
    const auto& path = bigFile();
    for (auto _ : state) {
        auto done = std::make_shared<std::atomic<int>>(0);
        auto signal = std::make_shared<Waitable>();
        w.adapter->uploadContentFromFile(w.cloud.transferBaseUrl() + "/uploads/plain-bench", path, teliq::guid(),
            nullptr, [done, signal](int, bool finished, const teliq::Result& result) {
                if (finished || result.errorHappened()) {
                    *done = result.errorHappened() ? 2 : 1;
                    signal->notify();
                }
            });
        signal->waitFor([&] { return done->load() != 0; }, std::chrono::seconds(600));
        if (done->load() != 1)
            state.SkipWithError("the plain upload failed");
    }
}

void BM_DownloadSharedContent100MB(benchmark::State& state)
{
    auto& w = world();
    if (!gSent && !sendAndWait(w, bigFile())) {
        state.SkipWithError("nothing to download");
        return;
    }
    for (auto _ : state) {
        if (!downloadAndWait(w))
            state.SkipWithError("the download did not complete");
    }
}

void BM_HttpClientPlainDownload100MB(benchmark::State& state)
{
    auto& w = world();
    if (!gSent && !sendAndWait(w, bigFile())) {
        state.SkipWithError("nothing to download");
        return;
    }
    const std::string url = gSent->sharedContents->front().contentUrl;
    const std::string target = w.files.path() + "/plain-download.bin";
    for (auto _ : state) {
        auto done = std::make_shared<std::atomic<int>>(0);
        auto signal = std::make_shared<Waitable>();
        w.adapter->downloadContentToFile(url, target, teliq::guid(), nullptr,
            [done, signal](int, bool finished, const std::vector<unsigned char>&, const std::string&,
                const teliq::Result& result) {
                if (finished || result.errorHappened()) {
                    *done = result.errorHappened() ? 2 : 1;
                    signal->notify();
                }
            });
        signal->waitFor([&] { return done->load() != 0; }, std::chrono::seconds(600));
        if (done->load() != 1)
            state.SkipWithError("the plain download failed");
        std::remove(target.c_str());
    }
}

BENCHMARK(BM_HttpClientPlainUpload100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SendContent100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HttpClientPlainDownload100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DownloadSharedContent100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool plainUpload(FilesWorld& w, const std::string& path)
{
    auto done = std::make_shared<std::atomic<int>>(0);
    auto signal = std::make_shared<Waitable>();
    w.adapter->uploadContentFromFile(w.cloud.transferBaseUrl() + "/uploads/plain-peak", path, teliq::guid(), nullptr,
        [done, signal](int, bool finished, const teliq::Result& result) {
            if (finished || result.errorHappened()) {
                *done = result.errorHappened() ? 2 : 1;
                signal->notify();
            }
        });
    signal->waitFor([&] { return done->load() != 0; }, std::chrono::seconds(600));
    return done->load() == 1;
}

bool plainDownload(FilesWorld& w, const std::string& url)
{
    auto done = std::make_shared<std::atomic<int>>(0);
    auto signal = std::make_shared<Waitable>();
    const std::string target = w.files.path() + "/plain-peak.out";
    w.adapter->downloadContentToFile(url, target, teliq::guid(), nullptr,
        [done, signal](
            int, bool finished, const std::vector<unsigned char>&, const std::string&, const teliq::Result& result) {
            if (finished || result.errorHappened()) {
                *done = result.errorHappened() ? 2 : 1;
                signal->notify();
            }
        });
    signal->waitFor([&] { return done->load() != 0; }, std::chrono::seconds(600));
    std::remove(target.c_str());
    return done->load() == 1;
}

// In a fresh process: the growth of the peak resident size over one transfer
// of a file of that many MB; -1 when it failed. Modes: "send" and "download"
// (the manager), "plain-upload" and "plain-download" (the HTTP client alone).
int measurePeak(const std::string& mode, size_t megabytes)
{
    long growth = -1;
    {
        FilesWorld w;
        const std::string path = w.files.path() + "/peak.bin";
        {
            std::ofstream out(path, std::ios::binary);
            std::vector<char> block(1 << 20, 'p');
            for (size_t i = 0; i < megabytes; ++i)
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        // Warm up the connections and the stand-in's room first.
        const std::string small = w.makeFile("warm.bin", 4096);
        bool ok = sendAndWait(w, small) && downloadAndWait(w) && plainUpload(w, small)
            && plainDownload(w, gSent->sharedContents->front().contentUrl);
        if (ok && mode == "download")
            ok = sendAndWait(w, path);
        const std::string url = ok ? gSent->sharedContents->front().contentUrl : std::string();
        const long before = peakKb();
        if (ok && mode == "send")
            ok = sendAndWait(w, path);
        else if (ok && mode == "download")
            ok = downloadAndWait(w);
        else if (ok && mode == "plain-upload")
            ok = plainUpload(w, path);
        else if (ok && mode == "plain-download")
            ok = sendAndWait(w, path) && [&] {
                const std::string big = gSent->sharedContents->front().contentUrl;
                const long start = peakKb();
                const bool done = plainDownload(w, big);
                growth = done ? peakKb() - start : -1;
                return done;
            }();
        if (ok && mode != "plain-download")
            growth = peakKb() - before;
        (void)url;
    }
    std::printf("%ld\n", growth);
    std::fflush(stdout);
    return growth >= 0 ? 0 : 1;
}

long peakInChild(const std::string& mode, size_t megabytes)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "'" + self + "' --peak=" + mode + ":" + std::to_string(megabytes);
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return -1;
    long growth = -1;
    char line[128];
    while (std::fgets(line, sizeof line, child))
        std::sscanf(line, "%ld", &growth);
    pclose(child);
    return growth;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]).rfind("--peak=", 0) == 0) {
        const std::string spec = std::string(argv[1]).substr(7);
        const auto colon = spec.find(':');
        return measurePeak(spec.substr(0, colon), std::stoul(spec.substr(colon + 1)));
    }

    std::map<std::string, std::pair<long, long>> peaks;
    for (const char* mode : {"send", "plain-upload", "download", "plain-download"})
        peaks[mode] = {peakInChild(mode, 10), peakInChild(mode, 100)};

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto find = [&](const std::string& prefix) {
        for (const auto& [name, time] : reporter.times)
            if (name.rfind(prefix, 0) == 0)
                return time;
        return 0.0;
    };
    std::cout << "\nRatios\n";
    const double send = find("BM_SendContent100MB");
    const double upload = find("BM_HttpClientPlainUpload100MB");
    if (send > 0 && upload > 0)
        std::cout << "sendContent / plain upload = " << send / upload << " (goal: at most 1.3)\n";
    const double download = find("BM_DownloadSharedContent100MB");
    const double plain = find("BM_HttpClientPlainDownload100MB");
    if (download > 0 && plain > 0)
        std::cout << "downloadSharedContent / plain download = " << download / plain << " (goal: at most 1.3)\n";
    std::cout << "peak memory growth, 10 MB file / 100 MB file (goal: flat):\n";
    for (const char* mode : {"send", "plain-upload", "download", "plain-download"})
        std::cout << "  " << mode << ": " << peaks[mode].first << " KB / " << peaks[mode].second << " KB\n";
    std::cout << std::flush;
    gSent.reset();
    gWorld.reset();
    localcloud::LocalCloud::shutdownInstance();
    return 0;
}
