// Checks WAV recordings of the show: every second after the first holds music (RMS above
// a floor) and, over the first ten seconds, each recording's loudness envelope (RMS per
// 50 ms) correlates with the first recording's.
// Usage: zf_wav_loudness REFERENCE.wav OTHER.wav...   Exit 0 when all hold.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/mixer/loudness.h"

namespace {

// Reads each WAV file named on the command line, turns it into mono levels, and checks it in two
// passes. During reading, check_music prints the RMS of every whole second and fails a file
// shorter than MIN_SECONDS or with any second after the first at or below the music floor. After
// all files are read, each file after the first has its envelope correlated with the first file's,
// and any result under the minimum fails the run. A file that cannot be read stops the program at
// once with exit 1.
constexpr size_t MIN_SECONDS = 10;

struct Wav {
    uint32_t rate_hz = 0;
    std::vector<double> mono;
};

// Both readers take bytes low first; callers must keep at + 3 (or at + 1) within the vector.
uint32_t little32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

uint16_t little16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// 16-bit PCM only; the chunks are walked within the file's bounds.
bool read_wav(const char* path, Wav& wav) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return false;
    }
    uint16_t channels = 0;
    uint16_t bits = 0;
    // Chunks start after the 12-byte RIFF/WAVE header, each with a four-byte id and a
    // little-endian size. Fields of "fmt " are taken at +2 (channels), +4 (rate) and +14 (bits),
    // and they must come before "data", since "data" checks them and returns.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = little32(bytes, at + 4);
        const size_t body = at + 8;
        // Written as a subtraction from the remaining length so that a huge size cannot wrap a sum
        // and pass.
        if (size > bytes.size() - body) return false;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
            channels = little16(bytes, body + 2);
            wav.rate_hz = little32(bytes, body + 4);
            bits = little16(bytes, body + 14);
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            if (channels == 0 || bits != 16 || wav.rate_hz == 0) return false;
            // Steps one frame of 2 × channels bytes at a time; a trailing partial frame is
            // ignored. For stereo, four bytes give left and right, averaged.
            for (size_t i = 0; i + 2u * channels <= size; i += 2u * channels) {
                double level = 0;
                for (uint16_t c = 0; c < channels; ++c) level += static_cast<int16_t>(little16(bytes, body + i + 2u * c));
                wav.mono.push_back(level / channels);
            }
            return true;
        }
        // Odd-sized chunks carry a pad byte: a 17-byte chunk is followed by the next at body + 18.
        at = body + size + (size & 1);
    }
    return false;
}

bool check_music(const char* path, const Wav& wav) {
    // rate_hz is non-zero here, as read_wav refuses a data chunk without one.
    const size_t seconds = wav.mono.size() / wav.rate_hz;
    bool ok = seconds >= MIN_SECONDS;
    if (!ok) std::printf("%s: %zu seconds, at least %zu expected\n", path, seconds, MIN_SECONDS);
    std::printf("%s: RMS per second", path);
    for (size_t s = 0; s < seconds; ++s) {
        const double level = loudness::rms(wav.mono, s * wav.rate_hz, wav.rate_hz);
        std::printf(" %.0f", level);
        if (s >= 1 && level <= loudness::MUSIC_RMS_FLOOR) ok = false;
    }
    std::printf("%s\n", ok ? "" : "  <- no music where there must be");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zf_wav_loudness REFERENCE.wav OTHER.wav...\n");
        return 2;
    }
    std::vector<Wav> wavs(static_cast<size_t>(argc - 1));
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        if (!read_wav(argv[i], wavs[static_cast<size_t>(i - 1)])) {
            std::printf("%s: not a 16-bit PCM WAV file\n", argv[i]);
            return 1;
        }
        // check_music is called first so every file is checked and printed even after an earlier
        // failure.
        ok = check_music(argv[i], wavs[static_cast<size_t>(i - 1)]) && ok;
    }
    const std::vector<double> reference = loudness::envelope(wavs[0].mono, wavs[0].rate_hz);
    // Starts at the second file, so the reference is not compared with itself; with one file only
    // the music check decides.
    for (int i = 2; i < argc; ++i) {
        const Wav& wav = wavs[static_cast<size_t>(i - 1)];
        const double r = loudness::correlation(loudness::envelope(wav.mono, wav.rate_hz), reference);
        std::printf("%s: envelope correlation with %s %.3f\n", argv[i], argv[1], r);
        ok = ok && r >= loudness::CORRELATION_MIN;
    }
    std::printf("%s\n", ok ? "loudness holds" : "loudness check failed");
    return ok ? 0 : 1;
}
