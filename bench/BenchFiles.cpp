/*
 * Writes wave files of patterned samples, builds wave headers in memory, measures resident memory
 * and runs a benchmark program in a temporary profile folder. The file writer patches its own
 * 44-byte header and streams one repeated chunk, while the header builder appends field by field
 * and can switch to 64-bit sizes. Both store numbers lowest byte first.
 */
#include "BenchFiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "foundation/TApplicationBase.h"

std::string BenchTempPath(const std::string& name)
{
    // An empty TMPDIR counts as unset, or the path would land in the root folder.
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
}

void MakeBenchWaveFile(const std::string& path, std::int64_t dataBytes, char seed, int bits, int channels)
{
    unsigned char header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0,
                                4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    const auto put = [&](int at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    // Bytes per frame, which must not be zero because the data size is divided by it. 24-bit
    // stereo gives 2 * 24 / 8 = 6, so a request for 1 GiB loses its last 4 bytes.
    const std::uint32_t frame = static_cast<std::uint32_t>(channels) * static_cast<std::uint32_t>(bits) / 8;
    put(20, bits == 32 ? 3 : 1, 2); // float or PCM
    put(22, static_cast<std::uint32_t>(channels), 2);
    put(28, 44100 * frame, 4);
    put(32, frame, 2);
    put(34, static_cast<std::uint32_t>(bits), 2);
    // Whole frames only.
    dataBytes -= dataBytes % frame;
    const auto size = static_cast<std::uint32_t>(dataBytes);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 plus the samples. Both sizes are
    // 32-bit, so the data must stay 36 bytes short of 4 GiB.
    const std::uint32_t riff = size + 36;
    for (int i = 0; i < 4; ++i) {
        header[4 + i] = static_cast<unsigned char>(riff >> (8 * i));
        header[40 + i] = static_cast<unsigned char>(size >> (8 * i));
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> chunk(1 << 20);
    // The pattern repeats every 256 bytes, which divides the chunk size, so it runs on unbroken
    // from chunk to chunk.
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>(i * 13 + static_cast<std::size_t>(seed));
    bool ok = fd >= 0 && ::write(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header);
    for (std::int64_t done = 0; ok && done < dataBytes; done += static_cast<std::int64_t>(chunk.size())) {
        const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(dataBytes - done, static_cast<std::int64_t>(chunk.size())));
        // A short write counts as failure and ends the loop.
        ok = ::write(fd, chunk.data(), piece) == static_cast<ssize_t>(piece);
    }
    if (fd >= 0)
        ::close(fd);
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

long ResidentKiB()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    // The second field of statm counts pages, so 4096-byte pages give 4 KiB each. The result is 0
    // when the file cannot be read.
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

int RunWithDefaultSettings(int argc, char** argv, const std::string& name)
{
    std::string dir = BenchTempPath("sonival-" + name + "-XXXXXX");
    // mkdtemp replaces the X's in place, so dir holds the real folder name from here on.
    if (!::mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    ::setenv("SONIVAL_PROFILE_DIR", dir.c_str(), 1);
    ApplicationName = "Sonival";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::unlink((dir + "/Sonival.ini").c_str());
    ::rmdir(dir.c_str());
    return 0;
}

std::vector<unsigned char> StereoHeader(std::uint64_t data)
{
    // The RIFF size, not the data size, overflows first: 4294967259 bytes of samples still fit,
    // one more does not.
    const bool wide = data + 36 > 0xFFFFFFFFu;
    std::vector<unsigned char> h;
    auto id = [&h](const char* text) {
        for (int i = 0; i < 4; ++i)
            h.push_back(static_cast<unsigned char>(text[i]));
    };
    auto le = [&h](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            h.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    // "WAVE", the ds64 chunk if present (8 + 28), the fmt chunk (8 + 16), the data chunk's own
    // header, then the samples.
    const std::uint64_t riff = 4 + (wide ? 36 : 0) + 24 + 8 + data;
    id(wide ? "RF64" : "RIFF");
    // In RF64 all ones here and in the data size send the reader to ds64 for the real values.
    le(wide ? 0xFFFFFFFFu : riff, 4);
    id("WAVE");
    if (wide) {
        id("ds64");
        le(28, 4);
        le(riff, 8);
        le(data, 8);
        // The sample count is in frames of 4 bytes; the zero after it says that no table of
        // further chunk sizes follows.
        le(data / 4, 8);
        le(0, 4);
    }
    id("fmt ");
    le(16, 4);
    le(1, 2);
    le(2, 2);
    le(44100, 4);
    le(44100 * 4, 4);
    le(4, 2);
    le(16, 2);
    id("data");
    le(wide ? 0xFFFFFFFFu : data, 4);
    return h;
}
