// The song image and its XM twin carry the same music: libxmp's reading of the XM is
// held against the image as our player prepares it and against the composer's model.
#include <gtest/gtest.h>
#include <xmp.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "player/song.h"
#include "tests/song/probe_driver.h"
#include "tests/song/song_image.h"
#include "tools/song/compose.h"

namespace {

// libxmp's key k is the image's note k + 1; the XM twin holds notes 13..108.
constexpr int FIRST_XM_KEY = songgen::NOTE_FIRST_USABLE - 1;
// Keys outside FIRST_XM_KEY..LAST_XM_KEY have no XM twin and must map to no sample in our keymap.
constexpr int LAST_XM_KEY = songgen::NOTE_LAST_USABLE - 1;

// Prepares a fresh copy of the embedded image with the probe driver, so decoded sample data can be
// read from probe_samples. Loads the XM file into libxmp without starting playback, and composes
// the model anew for each test.
class TwinTest : public ::testing::Test {
protected:
    void SetUp() override {
        song_reset_slots();
        probe_driver_install();
        // A fresh copy is needed because preparation decodes the sample data in place.
        image_ = embedded_song_copy();
        song_ = song_prepare(image_.data());
        ASSERT_NE(song_, nullptr);
        xmp_ = xmp_create_context();
        ASSERT_EQ(xmp_load_module(xmp_, const_cast<char*>(ZF_SONG_XM_PATH)), 0);
        xmp_module_info info{};
        xmp_get_module_info(xmp_, &info);
        // module_ points into the context and stays valid only until TearDown releases the module.
        module_ = info.mod;
    }
    void TearDown() override {
        song_reset_slots();
        device_reset_state();
        // xmp_ stays null when SetUp stopped at the song_prepare assertion.
        if (xmp_) {
            xmp_release_module(xmp_);
            xmp_free_context(xmp_);
        }
    }

    std::vector<uint8_t> image_;
    const Song* song_ = nullptr;
    xmp_context xmp_ = nullptr;
    const xmp_module* module_ = nullptr;
    const songgen::Song model_ = songgen::compose_song();
};

TEST_F(TwinTest, SameOrdersAndTiming) {
    const SongHeader& h = *song_->header;
    // This is an ASSERT because the loop below indexes order_list by module_->len.
    ASSERT_EQ(module_->len, h.song_length);
    EXPECT_EQ(module_->rst, h.restart_order);
    EXPECT_EQ(module_->spd, h.initial_speed);
    EXPECT_EQ(module_->bpm, h.initial_tempo);
    EXPECT_EQ(module_->chn, h.channels);
    EXPECT_EQ(module_->ins, h.instrument_count);
    EXPECT_EQ(module_->smp, h.sample_count);
    for (int o = 0; o < module_->len; ++o) {
        EXPECT_EQ(module_->xxo[o], h.order_list[o]) << "order " << o;
    }
}

TEST_F(TwinTest, SameSamplesInBothAndAsComposed) {
    // Counts samples across instruments in model order; both files are expected to number samples
    // consecutively in that order.
    int number = 0;
    for (const songgen::Instrument& instrument : model_.instruments) {
        for (const songgen::Sample& composed : instrument.samples) {
            const SampleRecord& record = *song_->samples[number];
            const xmp_sample& theirs = module_->xxs[number];
            const std::string name = composed.name;
            // Records lie packed in the image: fields are read by value.
            const uint32_t length = record.length;
            // The length is checked before memcmp, which reads length bytes from both buffers.
            ASSERT_EQ(length, composed.frames.size()) << name;
            ASSERT_EQ(theirs.len, static_cast<int>(length)) << name;
            // at() throws rather than reading out of range when a handle has no copy.
            const std::vector<int8_t>& ours = probe_samples.at(record.data_handle - 1);
            EXPECT_EQ(ours, composed.frames) << name << ": decoded image data";
            EXPECT_EQ(std::memcmp(theirs.data, composed.frames.data(), length), 0)
                << name << ": XM data";
            const bool looped = (record.sample_flags & SMP_LOOP) != 0;
            EXPECT_EQ(looped, (theirs.flg & XMP_SAMPLE_LOOP) != 0) << name;
            // Loop bounds are compared only for looped samples.
            if (looped) {
                EXPECT_EQ(theirs.lps, static_cast<int>(record.loop_start)) << name;
                EXPECT_EQ(theirs.lpe, static_cast<int>(record.loop_end)) << name;
            }
            ++number;
        }
    }
    // Every sample in the image must come from some model instrument.
    EXPECT_EQ(number, song_->header->sample_count);
}

TEST_F(TwinTest, SameInstrumentsKeymapsAndEnvelopes) {
    // first_sample is the 1-based global number of this instrument's first sample. Our keymap
    // holds global numbers, while libxmp's map is local and 0-based. For example, after three
    // samples, first_sample is 4 and keymap value 5 must be libxmp's sample 1.
    int first_sample = 1;
    for (int i = 0; i < song_->header->instrument_count; ++i) {
        const InstrumentRecord& ours = *song_->instruments[i];
        const xmp_instrument& theirs = module_->xxi[i];
        const std::string name = model_.instruments[i].name;
        ASSERT_EQ(theirs.nsm, static_cast<int>(model_.instruments[i].samples.size())) << name;
        // libxmp's release value is twice our fade-out step.
        EXPECT_EQ(theirs.rls, 2 * ours.fadeout_step) << name << ": fade-out";
        // Index k is our note k + 1 and libxmp's key k.
        for (int k = 0; k < NOTE_HIGHEST; ++k) {
            if (k < FIRST_XM_KEY || k > LAST_XM_KEY) {
                EXPECT_EQ(ours.keymap[k], 0) << name << ": note " << k + 1 << " has no XM twin";
            } else {
                EXPECT_EQ(theirs.map[k].ins, ours.keymap[k] - first_sample) << name << " key " << k;
            }
        }
        for (int s = 0; s < theirs.nsm; ++s) {
            // first_sample - 1 turns the 1-based number into an index into song_->samples.
            const SampleRecord& sample = *song_->samples[first_sample - 1 + s];
            EXPECT_EQ(theirs.sub[s].vol, sample.default_volume) << name << " sample " << s;
            EXPECT_EQ(theirs.sub[s].pan, sample.default_panning) << name << " sample " << s;
            EXPECT_EQ(theirs.sub[s].xpo, sample.relative_note) << name << " sample " << s;
            // Every sample is expected to have a finetune of 0 in libxmp.
            EXPECT_EQ(theirs.sub[s].fin, 0) << name << " sample " << s;
        }
        const EnvelopeBlock& env = ours.volume_envelope;
        // Every instrument in this song must have its volume envelope on.
        ASSERT_TRUE(env.envelope_flags & ENV_ON) << name;
        EXPECT_TRUE(theirs.aei.flg & XMP_ENVELOPE_ON) << name;
        EXPECT_EQ((env.envelope_flags & ENV_SUSTAIN) != 0, (theirs.aei.flg & XMP_ENVELOPE_SUS) != 0)
            << name;
        if (env.envelope_flags & ENV_SUSTAIN) {
            EXPECT_EQ(theirs.aei.sus, env.sustain_point) << name;
        }
        // The point count must match before the loop indexes libxmp's point data.
        ASSERT_EQ(theirs.aei.npt, env.point_count) << name;
        for (int p = 0; p < env.point_count; ++p) {
            const EnvelopePoint point = env.points[p];
            // libxmp stores envelope points as interleaved tick and value pairs.
            EXPECT_EQ(theirs.aei.data[2 * p], point.tick) << name << " point " << p;
            EXPECT_EQ(theirs.aei.data[2 * p + 1], point.value) << name << " point " << p;
        }
        first_sample += theirs.nsm;
    }
}

}  // namespace
