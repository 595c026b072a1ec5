#include "wave/TGainApply.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr std::int64_t Batch = 1024;

double Round(double value, double low, double high)
{
    // nearbyint rounds ties to even in the default mode, and vectorises.
    return std::clamp(std::nearbyint(value), low, high);
}

// The loops take the frame's gain for each of its channels; each is a
// plain loop over one sample type that the compiler can vectorise.
void Apply8(unsigned char* s, std::int64_t count, int channels, const double* gain)
{
    for (std::int64_t i = 0; i < count * channels; ++i)
        s[i] = static_cast<unsigned char>(Round((s[i] - 128.0) * gain[i / channels] + 128.0, 0, 255));
}

void Apply16(unsigned char* s, std::int64_t count, int channels, const double* gain)
{
    for (std::int64_t i = 0; i < count * channels; ++i) {
        std::int16_t v;
        std::memcpy(&v, s + 2 * i, 2);
        v = static_cast<std::int16_t>(Round(v * gain[i / channels], -32768, 32767));
        std::memcpy(s + 2 * i, &v, 2);
    }
}

void Apply24(unsigned char* s, std::int64_t count, int channels, const double* gain)
{
    for (std::int64_t i = 0; i < count * channels; ++i) {
        unsigned char* at = s + 3 * i;
        const auto raw = static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0] << 8 | at[1] << 16 | at[2] << 24));
        const auto v = static_cast<std::int32_t>(Round((raw >> 8) * gain[i / channels], -8388608, 8388607));
        at[0] = static_cast<unsigned char>(v);
        at[1] = static_cast<unsigned char>(v >> 8);
        at[2] = static_cast<unsigned char>(v >> 16);
    }
}

void Apply32(unsigned char* s, std::int64_t count, int channels, const double* gain)
{
    for (std::int64_t i = 0; i < count * channels; ++i) {
        std::int32_t v;
        std::memcpy(&v, s + 4 * i, 4);
        v = static_cast<std::int32_t>(Round(v * gain[i / channels], -2147483648.0, 2147483647.0));
        std::memcpy(s + 4 * i, &v, 4);
    }
}

void ApplyFloat(unsigned char* s, std::int64_t count, int channels, const double* gain)
{
    for (std::int64_t i = 0; i < count * channels; ++i) {
        float v;
        std::memcpy(&v, s + 4 * i, 4);
        v = static_cast<float>(v * gain[i / channels]);
        std::memcpy(s + 4 * i, &v, 4);
    }
}

void ApplyBatch(unsigned char* data, std::int64_t count, const TWaveFormat& format, const double* gain)
{
    const int channels = std::max(1, static_cast<int>(format.nChannels));
    switch (format.SampleSize()) {
    case 1:
        return Apply8(data, count, channels, gain);
    case 2:
        return Apply16(data, count, channels, gain);
    case 3:
        return Apply24(data, count, channels, gain);
    default:
        if (format.IsFloat())
            return ApplyFloat(data, count, channels, gain);
        return Apply32(data, count, channels, gain);
    }
}

} // namespace

void ApplyGain(unsigned char* data, std::int64_t count, std::int64_t p, const TWaveFormat& format,
               const TGainEnvelope& envelope)
{
    const std::int64_t frameSize = format.FrameSize();
    if (frameSize == 0 || count <= 0)
        return;
    double gain[Batch];
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t n = std::min(Batch, count - done);
        double constant = 1;
        if (envelope.ConstantOver(p + done, p + done + n - 1, constant)) {
            if (constant == 1) {
                done += n;
                continue;
            }
            std::fill(gain, gain + n, constant);
        } else {
            envelope.Fill(p + done, n, gain);
        }
        ApplyBatch(data + done * frameSize, n, format, gain);
        done += n;
    }
}

void ApplyGainToSample(unsigned char* at, unsigned sampleBytes, bool isFloat, double gain)
{
    TWaveFormat format;
    format.nChannels = 1;
    format.wBitsPerSample = static_cast<std::uint16_t>(sampleBytes * 8);
    format.wFormatTag = isFloat ? TWaveFormat::Float : TWaveFormat::Pcm;
    ApplyBatch(at, 1, format, &gain);
}

double CentredSample(const unsigned char* at, unsigned sampleBytes, bool isFloat)
{
    switch (sampleBytes) {
    case 1:
        return at[0] - 128.0;
    case 2:
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | at[1] << 8));
    case 3:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0] << 8 | at[1] << 16 | at[2] << 24)) >> 8;
    default:
        break;
    }
    std::uint32_t bits = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
    if (!isFloat)
        return static_cast<std::int32_t>(bits);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
