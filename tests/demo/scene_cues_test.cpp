// Each scene's per-tick step and drawing maths, driven by scripted song cues.
#include <gtest/gtest.h>

#include <cmath>

#include "demo/scene_beat_flash.h"
#include "demo/scene_displace.h"
#include "demo/scene_finale.h"
#include "demo/scene_jitter_zoom.h"
#include "demo/scene_point_cloud.h"
#include "demo/scene_rotozoom.h"
#include "demo/scene_scroller.h"
#include "scene_test_support.h"

namespace {

using zf_test::TestPictures;
using zf_test::pixel;
using zf_test::ScriptedCues;

TEST(ScrollerStepTest, AChannel2NoteLiftsTheFlashUpToTheCapAndIsAcknowledged) {
    ScriptedCues cues;
    ScrollerState state;
    cues.instruments[2] = 5;
    // From the starting level 61 the note adds 32, clipped at 63, and the channel's cue is cleared
    // once.
    scene_scroller_step(state, cues);
    EXPECT_EQ(state.flash_level, 63) << "61 + 32 capped";
    EXPECT_EQ(cues.clears[2], 1);
    // Forty more steps take the level down to -1, and it does not fall below that.
    for (int i = 0; i < 40; ++i) {
        scene_scroller_step(state, cues);
    }
    EXPECT_EQ(state.flash_level, -1) << "fades to -1 and stays";
    // The note adds 32 to whatever the level is at that moment: -1 + 32 = 31.
    cues.instruments[2] = 1;
    scene_scroller_step(state, cues);
    EXPECT_EQ(state.flash_level, 31);
}

TEST(ScrollerStepTest, LogoAndTitleRestThenLeaveLateInOrder3) {
    ScriptedCues cues;
    ScrollerState state;
    for (int i = 0; i < 293; ++i) {
        scene_scroller_step(state, cues);
    }
    EXPECT_EQ(state.logo_y, 40);
    EXPECT_EQ(state.title_y, 78);
    struct Case {
        uint16_t order, row;
        int logo_y, title_y;
    };
    // Each case steps a copy of the settled state. Order 2, and order 3 up to row 48, leave both
    // where they are. From order 3 row 49, the logo moves up 4 rows and the title down 6.
    for (const Case& c : {Case{2, 60, 40, 78}, Case{3, 48, 40, 78}, Case{3, 49, 36, 84}}) {
        ScrollerState moved = state;
        cues.order_value = c.order;
        cues.row_value = c.row;
        scene_scroller_step(moved, cues);
        EXPECT_EQ(moved.logo_y, c.logo_y) << "order " << c.order << " row " << c.row;
        EXPECT_EQ(moved.title_y, c.title_y) << "order " << c.order << " row " << c.row;
    }
}

TEST(ScrollerStepTest, TheStripWrapsAfterPassingMinus320AndTheWaveStaysInItsRows) {
    ScriptedCues cues;
    ScrollerState state;
    // -316 becomes exactly -320 after one step, 4 columns to the left. Only the step after that,
    // going past -320, wraps to 0.
    state.scroll_x = -316;
    scene_scroller_step(state, cues);
    EXPECT_EQ(state.scroll_x, -320);
    scene_scroller_step(state, cues);
    EXPECT_EQ(state.scroll_x, 0);
    EXPECT_EQ(scene_scroller_strip_y(0), 105);
    // Phase 0 puts the strip at row 105, and none of the 256 phases takes it outside rows 74 to
    // 129.
    for (int p = 0; p < 256; ++p) {
        const int y = scene_scroller_strip_y(static_cast<uint8_t>(p));
        EXPECT_TRUE(y >= 74 && y <= 129) << "phase " << p << " row " << y;
    }
}

TEST(DisplaceStepTest, TheRippleCueNeedsARowWithoutChannel1Effect) {
    ScriptedCues cues;
    DisplaceState state;
    cues.instruments[1] = 8;
    // With effect 0x10 on channel 1 the cue is held back: instrument 8 stays set and nothing is
    // cleared, though the divisor still changes.
    cues.effects[1] = 0x10;
    scene_displace_step(state, cues);
    EXPECT_EQ(state.ripple_divisor, 263) << "held back: 254 + 8 + 1";
    EXPECT_EQ(cues.instruments[1], 8) << "still waiting";
    // With effect 0xFF the same instrument is taken as the cue and cleared, which puts the divisor
    // on 105 instead of letting it keep climbing from 263.
    cues.effects[1] = 0xFF;
    scene_displace_step(state, cues);
    EXPECT_EQ(state.ripple_divisor, 105) << "96 + 8 + 1";
    EXPECT_EQ(cues.clears[1], 1);
    // Instrument 7 only continues the growth: 105 to 114 is the same step of 9 that 254 to 263
    // was.
    cues.instruments[1] = 7;
    scene_displace_step(state, cues);
    EXPECT_EQ(state.ripple_divisor, 114) << "another instrument is no cue";
}

TEST(DisplaceStepTest, Order5PansAndLaterOrdersSendTheTopSpritesAway) {
    ScriptedCues cues;
    DisplaceState state;
    state.top_x = 40;
    // At order 4 neither the pan nor the top sprites move.
    cues.order_value = 4;
    scene_displace_step(state, cues);
    EXPECT_EQ(state.pan, 0);
    EXPECT_EQ(state.top_x, 40);
    cues.order_value = 5;
    // A hundred steps of order 5 stop the pan at 320 and move the top sprites 400 columns left in
    // total.
    for (int i = 0; i < 100; ++i) {
        scene_displace_step(state, cues);
    }
    EXPECT_EQ(state.pan, 320) << "stops at the right half";
    EXPECT_EQ(state.top_x, 40 - 400);
}

TEST(DisplaceStepTest, TheSceneEndsWhenOrderTimesRowReaches352) {
    struct Case {
        uint16_t order, row;
        bool ended;
    };
    // The products 320 and 348 stay below 352, while 354 reaches it. Order 0 row 0 gives 0, so the
    // scene is not ended at its start.
    for (const Case& c : {Case{5, 64, false}, Case{6, 58, false}, Case{6, 59, true}, Case{0, 0, false}}) {
        ScriptedCues cues;
        cues.order_value = c.order;
        cues.row_value = c.row;
        EXPECT_EQ(scene_displace_ended(cues), c.ended) << "order " << c.order << " row " << c.row;
    }
}

TEST(DisplaceDistortTest, PixelsShiftByTheirColourAndOutOfRowShiftsTakeTheFirstPixel) {
    TestPictures p;
    Image* source = p.image(320, 2, 0);
    Image* destination = p.image(320, 2, 99);
    // Divisor 80: colour 255 shifts by +1 (255 / 80 is just past pi), colour 7 by -2.
    source->pixels[0] = 7;
    source->pixels[319] = 255;
    source->pixels[320 + 100] = 7;
    // Destination pixel x reads source column x plus the shift of the source colour at x. Column
    // 100 of row 1 holds 7, shifts by -2 and reads column 98, which is 0. Column 319 of row 0
    // holds 255 and would read column 320.
    scene_displace_distort(nullptr, 32, 80, *source, *destination);
    EXPECT_EQ(pixel(*destination, 319, 0), 7) << "column 320 is outside: the first pixel";
    EXPECT_EQ(pixel(*destination, 0, 0), 7) << "column -2 is outside: the first pixel";
    EXPECT_EQ(pixel(*destination, 100, 1), 0) << "takes column 98";
    EXPECT_EQ(pixel(*destination, 5, 1), 0);
}

class JitterZoomTest : public ::testing::Test {
protected:
    JitterZoomTest() {
        scene_.background = pictures_.image(640, 200, 130);
        scene_.sprite = pictures_.masked(400, 220, 5);
        scene_.zoom_sprite = pictures_.masked(84, 52, 200);
        // Seeding 0 fixes the draws to 0, 21468 and 9988 in turn, the values the size checks below
        // are traced from.
        scene_random_seed(0);
    }
    ~JitterZoomTest() override { g_random_state = 1; }
    TestPictures pictures_;
    SceneJitterZoom scene_;
    // Members are built in declaration order, so pictures_ already exists when this frame is made
    // from it.
    Image* frame_ = pictures_.image(320, 200);
};

TEST_F(JitterZoomTest, TheFirstDrawsGiveTheSizesOfTheSeededSequence) {
    JitterZoomState state = scene_jitter_zoom_start(&scene_);
    EXPECT_EQ(state.slide_x, -80);
    scene_jitter_zoom_draw(&scene_, state, *frame_);
    EXPECT_EQ(scene_.zoom_sprite->scaled_width, 134) << "84 x 1.6 = 134.4, draw 0";
    EXPECT_EQ(scene_.zoom_sprite->scaled_height, 52) << "draw 21468";
    // The step uses the third draw, 9988, for the new zoom of 1.88. The sizes drawn after it are
    // checked only as ranges three values wide.
    scene_jitter_zoom_step(state);
    EXPECT_EQ(state.zoom, 1.88f) << "draw 9988";
    scene_jitter_zoom_draw(&scene_, state, *frame_);
    EXPECT_GE(scene_.zoom_sprite->scaled_width, 252);
    EXPECT_LE(scene_.zoom_sprite->scaled_width, 254);
    EXPECT_GE(scene_.zoom_sprite->scaled_height, 97);
    EXPECT_LE(scene_.zoom_sprite->scaled_height, 99);
}

TEST_F(JitterZoomTest, TheSpriteArrivesAfter392TicksWithThePanAt8) {
    JitterZoomState state = scene_jitter_zoom_start(&scene_);
    int ticks = 0;
    // Counts steps until slide_x stops being negative: from -80 that takes 392 steps, by which
    // time the pan has reached 8.
    while (state.slide_x < 0) {
        scene_jitter_zoom_step(state);
        ++ticks;
    }
    EXPECT_EQ(ticks, 392);
    EXPECT_EQ(state.pan, 8);
    struct Case {
        uint8_t phase;
        int32_t y;
    };
    // The sprite's row swings five rows to either side of -10: -5 at phase 32 and -15 at phase 96.
    for (const Case& c : {Case{0, -10}, Case{32, -5}, Case{96, -15}}) {
        EXPECT_EQ(scene_jitter_zoom_sprite_y(c.phase), c.y) << "phase " << int{c.phase};
    }
}

TEST(RotozoomTest, TablesFollowTheirFormulaAndNegativeAnglesWrap) {
    TestPictures p;
    SceneRotozoom scene;
    scene.picture = p.masked(320, 232, 3);
    scene.palette = p.palette();
    scene_rotozoom_build_tables(&scene);
    for (int i = 0; i < ROTOZOOM_TABLE_SIZE; ++i) {
        // Compared exactly: each float entry must equal the double cos or sin of i × pi / 128,
        // rounded to float.
        ASSERT_EQ(scene.cos_table[i], static_cast<float>(std::cos(i * M_PI / 128))) << "entry " << i;
        ASSERT_EQ(scene.sin_table[i], static_cast<float>(std::sin(i * M_PI / 128))) << "entry " << i;
    }
    // The angle falls from 32 at input 0 to -32 at input 16, and -32 wraps to 224 in the range 0
    // to 255.
    EXPECT_EQ(scene_rotozoom_angle(16), 224) << "-32";
    EXPECT_EQ(scene_rotozoom_angle(0), 32);
    EXPECT_DOUBLE_EQ(scene_rotozoom_zoom(64), 0.5);

    // Angle 0 at zoom 0.5: texel columns two pixels wide, three at the centre, where
    // the truncation toward zero meets from both sides.
    Image* texture = p.image(256, 256);
    // Each texel's colour is its own column number, so equal frame pixels in row 0 mean the same
    // texture column was sampled.
    for (int i = 0; i < 256 * 256; ++i) {
        texture->pixels[i] = static_cast<uint8_t>(i & 0xFF);
    }
    Image* frame = p.image(320, 200);
    scene_rotozoom_render(&scene, 0, 0.5, 160, 100, *texture, *frame);
    EXPECT_EQ(pixel(*frame, 159, 0), pixel(*frame, 161, 0));
    EXPECT_NE(pixel(*frame, 158, 0), pixel(*frame, 159, 0));
    EXPECT_NE(pixel(*frame, 161, 0), pixel(*frame, 162, 0));
    EXPECT_EQ(pixel(*frame, 162, 0), pixel(*frame, 163, 0));
    EXPECT_EQ(pixel(*frame, 157, 0), pixel(*frame, 158, 0));

    // A texture short of 256 x 256 repeats instead of being read past its end.
    Image* small = p.image(16, 16, 9);
    scene_rotozoom_render(&scene, 40, 0.3, 160, 100, *small, *frame);
    // The whole 16 x 16 texture is colour 9, so the far corner reading 9 shows the lookup stayed
    // within it.
    EXPECT_EQ(pixel(*frame, 319, 199), 9);
}

TEST(RotozoomTest, Instrument1OnChannel2RestartsTheFadeAndTheLogoDropsAfterTheApproach) {
    TestPictures p;
    SceneRotozoom scene;
    scene.picture = p.masked(320, 232, 3);
    ScriptedCues cues;
    RotozoomState state;
    for (int i = 0; i < 20; ++i) {
        scene_rotozoom_step(&scene, state, cues);
    }
    // Twenty steps leave the flash at 21 and it keeps climbing; instrument 2 on channel 2 only
    // lets it reach 22.
    EXPECT_EQ(state.flash_level, 21);
    cues.instruments[2] = 2;
    scene_rotozoom_step(&scene, state, cues);
    EXPECT_EQ(state.flash_level, 22) << "instrument 2 is no cue";
    cues.instruments[2] = 1;
    scene_rotozoom_step(&scene, state, cues);
    EXPECT_EQ(state.flash_level, 1);
    EXPECT_EQ(cues.clears[2], 1);
    // Steps until the approach is -10 or lower. It stops at -12, so it never equals -10 on the
    // way.
    while (state.approach > -10) {
        scene_rotozoom_step(&scene, state, cues);
    }
    EXPECT_EQ(state.approach, -12);
    EXPECT_EQ(state.picture_y, -32) << "the first row not above 202 - 232";
    EXPECT_EQ(state.logo_y, -80);
    // One step after the approach, the logo moves down 4 rows and the picture down 1.
    scene_rotozoom_step(&scene, state, cues);
    EXPECT_EQ(state.logo_y, -76);
    EXPECT_EQ(state.picture_y, -31);
}

TEST(RotozoomTest, TheGrowingLogoOfSizeZeroDrawsNothing) {
    TestPictures p;
    SceneRotozoom scene;
    scene.picture = p.masked(320, 232, 0);
    scene.logo = p.masked(292, 83, 200);
    scene.texture = p.image(256, 256, 130);
    Image* frame = p.image(320, 200);
    RotozoomState state;  // approach 700: a logo of 0 x 0
    // Scaled to 0 x 0, the logo draws nothing, so the bottom-centre pixel shows the texture's 130
    // and not the logo's 200.
    scene_rotozoom_draw(&scene, state, *frame);
    EXPECT_EQ(scene.logo->scaled_width, 0);
    EXPECT_EQ(pixel(*frame, 160, 199), 130);
}

// The first row of column 319 that is not the background's colour, or -1.
int32_t first_picture_row(const Image& frame, uint8_t background) {
    for (int32_t y = 0; y < frame.height; ++y) {
        if (pixel(frame, 319, y) != background) {
            return y;
        }
    }
    return -1;
}

TEST(BeatFlashDrawTest, BeatsMoveThePicturesByHalfTheirHeight) {
    TestPictures p;
    SceneBeatFlash scene;
    scene.first_picture = p.masked(181, 200, 5);
    scene.second_picture = p.masked(184, 200, 6);
    scene.background = p.image(320, 200, 150);
    Image* frame = p.image(320, 200);
    struct Case {
        int32_t beats, rise;
        int32_t top_row;
        uint8_t colour;
    };
    // Traced at column 319. With no beats, the first picture's top row is the rise (96 or 0), and
    // a rise of 400 leaves it below the frame. One beat lowers it by half its 200 rows, to 100.
    // Two and six beats show nothing there. Three and four beats repeat 100 and 0 with the second
    // picture.
    for (const Case& c : {Case{0, 400, -1, 150}, Case{0, 96, 96, 5}, Case{0, 0, 0, 5}, Case{1, 0, 100, 5},
                          Case{2, 0, -1, 150}, Case{3, 0, 100, 6}, Case{4, 0, 0, 6}, Case{6, 0, -1, 150}}) {
        BeatFlashState state;
        state.beats = c.beats;
        state.rise = c.rise;
        scene_beat_flash_draw(&scene, state, *frame);
        const int32_t top = first_picture_row(*frame, 150);
        EXPECT_EQ(top, c.top_row) << "beats " << c.beats << " rise " << c.rise;
        if (top >= 0) {
            EXPECT_EQ(pixel(*frame, 319, top), c.colour) << "beats " << c.beats << " rise " << c.rise;
        }
    }
}

TEST(BeatFlashDrawTest, TheSlideMovesTheBackgroundDownOverBlackAndFades) {
    TestPictures p;
    SceneBeatFlash scene;
    scene.second_picture = p.masked(184, 200, 6);
    scene.background = p.image(320, 200, 150);
    // This single pixel of colour 151 marks the background's first row, so its new row can be
    // found in the frame.
    scene.background->pixels[0] = 151;
    Image* frame = p.image(320, 200, 99);
    BeatFlashState state;
    state.beats = 4;
    scene_beat_flash_slide_start(&scene, state);
    EXPECT_EQ(state.picture_y, 0);
    // One slide step moves the background and the picture down 8 rows, and the rows it uncovers, 0
    // to 7, are black.
    scene_beat_flash_slide_step(state);
    scene_beat_flash_slide_draw(&scene, state, *frame);
    EXPECT_EQ(pixel(*frame, 0, 7), 0) << "the rows above the background are black";
    EXPECT_EQ(pixel(*frame, 0, 8), 151) << "the background's first row moved down by 8";
    EXPECT_EQ(pixel(*frame, 319, 7), 0);
    EXPECT_EQ(pixel(*frame, 319, 8), 6) << "the picture follows 8 rows down";
    struct Case {
        int32_t slide;
        int level;
    };
    for (const Case& c : {Case{0, 64}, Case{8, 62}, Case{100, 32}, Case{192, 3}}) {
        EXPECT_EQ(scene_beat_flash_slide_level(c.slide), c.level) << "slide " << c.slide;
    }
}

TEST(PointCloudTest, TheCaptionShowsNineTicksOfSixteen) {
    TestPictures p;
    ScenePointCloud scene;
    scene.cloud_background = p.image(320, 200, 10);
    scene.cloud_caption = p.masked(299, 30, 200);
    // No points are drawn, so only the background and the caption reach the frame.
    scene.cloud_point_count = 0;
    Image* cloud_frame = p.image(CLOUD_FRAME_WIDTH, CLOUD_FRAME_HEIGHT);
    struct Case {
        uint8_t blink;
        bool shown;
    };
    // The cases fit blink taken mod 16 with 7 to 15 shown: 16 acts as 0 and 255 as 15.
    for (const Case& c : {Case{0, false}, Case{6, false}, Case{7, true}, Case{15, true}, Case{16, false},
                          Case{255, true}}) {
        PointCloudState state;
        state.blink = c.blink;
        scene_point_cloud_draw(&scene, state, *cloud_frame);
        // The caption is centred on column 160. 299 / 2 truncates to 149, so the caption starts at
        // column 11 and column 10 keeps the background's 10.
        EXPECT_EQ(pixel(*cloud_frame, 160, CLOUD_WINDOW_TOP + 5), c.shown ? 200 : 10) << "blink " << int{c.blink};
        EXPECT_EQ(pixel(*cloud_frame, 11, CLOUD_WINDOW_TOP + 5), c.shown ? 200 : 10) << "column 160 - 299 / 2";
        EXPECT_EQ(pixel(*cloud_frame, 10, CLOUD_WINDOW_TOP + 5), 10) << "blink " << int{c.blink};
    }
}

TEST(PointCloudTest, ProjectionLimitsAndDepthRules) {
    struct Case {
        const char* name;
        float rx, ry, rz;
        bool drawn;
        int32_t x, y, index;
    };
    // rz is offset by 128 before projecting, so depths 0 and 1 are not drawn and depth 1.5 is. Far
    // points are held at x -32 and y 232. The index grows from 42 at depth 128 to 64 at depth 96,
    // and to 127 when very near.
    for (const Case& c : {Case{"rz exactly 0 after the offset", 0, 0, -128, false, 0, 0, 0},
                          Case{"rz 1", 0, 0, -127, false, 0, 0, 0},
                          Case{"far left", -1000, 0, 0, true, -32, 100, 42},
                          Case{"far below", 0, 1000, 0, true, 160, 232, 42},
                          Case{"near", 0, 0, -32, true, 160, 100, 64},
                          Case{"very near", 1, 0, -126.5f, true, 288, 100, 127}}) {
        Point3D point;
        point.rx = c.rx;
        point.ry = c.ry;
        point.rz = c.rz;
        CloudSpot spot;
        ASSERT_EQ(scene_point_cloud_project(point, spot), c.drawn) << c.name;
        if (c.drawn) {
            EXPECT_EQ(spot.x, c.x) << c.name;
            EXPECT_EQ(spot.y, c.y) << c.name;
            EXPECT_EQ(spot.index, c.index) << c.name;
        }
    }
}

TEST(PointCloudTest, TheCurveStartsWhereItsFormulaSaysAndCountersWrap) {
    Point3D* points[4] = {};
    scene_point_cloud_generate(points, 4);
    EXPECT_EQ(points[0]->x, -16.0f);
    EXPECT_EQ(points[0]->y, 32.0f);
    EXPECT_EQ(points[0]->z, 0.0f);
    // Second point: a = 4, b = -3, j = 1, c = 0.
    EXPECT_FLOAT_EQ(points[1]->z, static_cast<float>(32 * std::sin(M_PI / 32) + 16 * std::sin(-3 * M_PI / 128)));
    // Each slot that generate filled is released with delete.
    for (Point3D* point : points) {
        delete point;
    }
    PointCloudState state;
    scene_point_cloud_step(state);
    EXPECT_EQ(state.turn_b, 252);
    EXPECT_EQ(state.turn_c, 2);
    EXPECT_EQ(state.blink, 1);
}

TEST(FinaleTest, PhaseOneFillsWithThePicturesCornerAndBothArriveAfter50Ticks) {
    TestPictures p;
    SceneFinale scene;
    scene.phase1_picture = p.image(157, 200, 126);
    scene.phase1_picture->pixels[0] = 0;
    scene.phase1_overlay = p.image(188, 92, 140);
    Image* frame = p.image(320, 200, 77);
    FinaleState state;
    // Before any step, the whole frame takes the picture's corner colour 0 in place of its own 77,
    // at both far corners checked.
    scene_finale_draw_phase1(&scene, state, *frame);
    EXPECT_EQ(pixel(*frame, 0, 0), 0) << "the corner's colour, not a constant";
    EXPECT_EQ(pixel(*frame, 319, 199), 0);
    for (int i = 0; i < 50; ++i) {
        scene_finale_step_phase1(state);
    }
    EXPECT_EQ(state.picture_y, 0);
    EXPECT_EQ(state.overlay_y, 0);
    // After 50 steps both pictures rest at row 0. The unmasked overlay covers up to (187, 91), and
    // the picture reaches the frame's bottom-right corner.
    scene_finale_draw_phase1(&scene, state, *frame);
    EXPECT_EQ(pixel(*frame, 187, 91), 140) << "the overlay is opaque";
    EXPECT_EQ(pixel(*frame, 319, 199), 126);
}

}  // namespace
