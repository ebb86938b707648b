// PCX decoding and the blits in bytes of destination per second, beside a plain memcpy
// of the same 64000 bytes: compare the figures as ratios to BM_Memcpy64000.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "demo/image.h"
#include "demo/pack.h"
#include "tests/demo/pack_builder.h"

namespace {

constexpr int32_t WIDTH = 320;
constexpr int32_t HEIGHT = 200;
// FRAME_BYTES is 320 * 200 = 64000, the count every benchmark here reports per iteration, so each
// bytes-per-second figure is in destination bytes.
constexpr size_t FRAME_BYTES = static_cast<size_t>(WIDTH) * HEIGHT;

// A picture like the show's: smooth bands (runs) with detail, values over the whole
// range, some at 0 so that masks have holes.
std::vector<uint8_t> picture_pixels() {
    std::vector<uint8_t> pixels(FRAME_BYTES);
    for (int32_t y = 0; y < HEIGHT; ++y) {
        for (int32_t x = 0; x < WIDTH; ++x) {
            // The band value steps every 9 columns and every 5 rows: at x = 20, y = 12 it is 20 /
            // 9 + 12 / 5 = 2 + 2 = 4.
            const int band = (x / 9 + y / 5) % 256;
            // Wherever x + y is a multiple of 23 the pixel is 0, giving diagonal lines through (0,
            // 0), (10, 13) and so on; pixels are stored row-major at y * WIDTH + x.
            pixels[static_cast<size_t>(y * WIDTH + x)] = static_cast<uint8_t>((x + y) % 23 == 0 ? 0 : band);
        }
    }
    return pixels;
}

void BM_Memcpy64000(benchmark::State& state) {
    const std::vector<uint8_t> source = picture_pixels();
    std::vector<uint8_t> destination(FRAME_BYTES);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), FRAME_BYTES);
        // The destination is never read, so DoNotOptimize and ClobberMemory keep the copy from
        // being dropped as dead stores.
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FRAME_BYTES));
}
BENCHMARK(BM_Memcpy64000);

void BM_PcxDecode320x200(benchmark::State& state) {
    // The palette argument is 768 bytes of 0x20, three bytes for each of 256 entries.
    const std::vector<uint8_t> pcx =
        zf_test::make_pcx(WIDTH, HEIGHT, WIDTH, zf_test::encode_pcx_lines(picture_pixels()), std::vector<uint8_t>(768, 0x20));
    const std::vector<uint8_t> pack = zf_test::make_pack({{"data\\bench.pcx", pcx}});
    // The pack holding the PCX is registered before the loop so image_load_pcx can find the name,
    // and cleared at the end so it is only registered while this benchmark runs.
    pack_init(nullptr, pack.data(), static_cast<uint32_t>(pack.size()));
    for (auto _ : state) {
        // Each iteration loads into a fresh Image and destroys it, so the time covers whatever
        // image_load_pcx and image_destroy do per frame, not decoding alone.
        Image image;
        image_load_pcx(image, "data\\bench.pcx");
        benchmark::DoNotOptimize(image.pixels);
        image_destroy(image);
    }
    pack_init(nullptr, nullptr, 0);
    // The count is the 64000 decoded pixels, not the size of the compressed PCX.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FRAME_BYTES));
}
BENCHMARK(BM_PcxDecode320x200);

enum class Setup { copy, masked, blend, masked_blend, scaled_same, scaled_zoom2, scaled_masked_zoom2 };

// Each blit covers the whole 320 x 200 destination once.
void BM_Blit(benchmark::State& state, Setup setup) {
    const std::vector<uint8_t> pixels = picture_pixels();
    Image source;
    image_construct_sized(source, WIDTH, HEIGHT);
    std::memcpy(source.pixels, pixels.data(), FRAME_BYTES);
    Image destination;
    image_construct_sized(destination, WIDTH, HEIGHT);
    // Only these three setups build a mask, once and outside the timed loop.
    const bool masked = setup == Setup::masked || setup == Setup::masked_blend || setup == Setup::scaled_masked_zoom2;
    if (masked) {
        image_build_mask(source);
    }
    if (setup == Setup::blend || setup == Setup::masked_blend) {
        source.blend = 96;
    }
    const bool zoom = setup == Setup::scaled_zoom2 || setup == Setup::scaled_masked_zoom2;
    const bool scaled = zoom || setup == Setup::scaled_same;
    if (zoom) {
        source.scaled_width = 2 * WIDTH;
        source.scaled_height = 2 * HEIGHT;
    }
    // Zooming makes the source 640 x 400; placing it at (-160, -100) lets it span x -160 to 480
    // and y -100 to 300, so the 320 x 200 destination shows its middle and every destination pixel
    // is written once.
    const int32_t x = zoom ? -WIDTH / 2 : 0;
    const int32_t y = zoom ? -HEIGHT / 2 : 0;
    for (auto _ : state) {
        if (scaled) {
            image_blit_scaled(source, x, y, destination);
        } else {
            image_blit(source, x, y, destination);
        }
        benchmark::DoNotOptimize(destination.pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FRAME_BYTES));
    image_destroy(source);
    image_destroy(destination);
}
// Each capture registers its own instance named after the label, such as BM_Blit/copy, so the
// seven setups report separately.
BENCHMARK_CAPTURE(BM_Blit, copy, Setup::copy);
BENCHMARK_CAPTURE(BM_Blit, masked, Setup::masked);
BENCHMARK_CAPTURE(BM_Blit, blend, Setup::blend);
BENCHMARK_CAPTURE(BM_Blit, masked_blend, Setup::masked_blend);
BENCHMARK_CAPTURE(BM_Blit, scaled_same_size, Setup::scaled_same);
BENCHMARK_CAPTURE(BM_Blit, scaled_zoom2, Setup::scaled_zoom2);
BENCHMARK_CAPTURE(BM_Blit, scaled_masked_zoom2, Setup::scaled_masked_zoom2);

}  // namespace

BENCHMARK_MAIN();
