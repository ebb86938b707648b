#include "demo/main.h"

#include <cstring>

#include "data/embedded.h"
#include "demo/pack.h"
#include "demo/scene_beat_flash.h"
#include "demo/scene_displace.h"
#include "demo/scene_finale.h"
#include "demo/scene_jitter_zoom.h"
#include "demo/scene_point_cloud.h"
#include "demo/scene_rotozoom.h"
#include "demo/scene_scroller.h"
#include "pc/cpu.h"
#include "player/player.h"
#include "player/song.h"
#include "sound/device.h"
#include "sound/dos.h"
#include "sound/setup.h"
#include "sound/system.h"
#include "sound/timer.h"

namespace {

constexpr uint16_t DEMO_AMPLIFICATION = 250;
constexpr uint32_t DOS_WRITE_HANDLE = 0x4000;  // AH 40h: write CX bytes at DS:EDX to handle BX
constexpr uint32_t DOS_STANDARD_OUTPUT = 1;

// Standard output is DOS handle 1, written as it stands (no line-end translation).
void print_progress(const char* word) {
    CpuRegisters regs;
    regs.eax = DOS_WRITE_HANDLE;
    regs.ebx = DOS_STANDARD_OUTPUT;
    regs.ecx = static_cast<uint32_t>(std::strlen(word));
    regs.data = word;
    cpu_int(DOS_SERVICES, regs);
}

void choose_device(int argc) {
    if (argc > 1) {
        setup_run();
        return;
    }
    device_auto_init();
}

struct Scenes {
    SceneScroller* scroller = nullptr;
    SceneDisplace* displace = nullptr;
    SceneJitterZoom* jitter_zoom = nullptr;
    SceneBeatFlash* beat_flash = nullptr;
    SceneRotozoom* rotozoom = nullptr;
    ScenePointCloud* point_cloud = nullptr;
    SceneFinale* finale = nullptr;
};

// Every picture is decoded here, in text mode, before the first frame. The objects are
// never released: the process ends with them.
Scenes construct_scenes() {
    Scenes scenes;
    scene_scroller_construct(scenes.scroller = new SceneScroller);
    scene_displace_construct(scenes.displace = new SceneDisplace);
    scene_jitter_zoom_construct(scenes.jitter_zoom = new SceneJitterZoom);
    scene_beat_flash_construct(scenes.beat_flash = new SceneBeatFlash);
    scene_rotozoom_construct(scenes.rotozoom = new SceneRotozoom);
    scene_point_cloud_construct(scenes.point_cloud = new ScenePointCloud);
    scene_finale_construct(scenes.finale = new SceneFinale);
    return scenes;
}

// Esc ends the show; any other key ends only the scene that is running.
void run_scenes(const Scenes& scenes, int key) {
    if (key != KEY_ESC) key = scene_scroller_run(scenes.scroller);
    if (key != KEY_ESC) key = scene_displace_run(scenes.displace);
    if (key != KEY_ESC) key = scene_jitter_zoom_run(scenes.jitter_zoom);
    if (key != KEY_ESC) key = scene_beat_flash_run(scenes.beat_flash);
    if (key != KEY_ESC) key = scene_rotozoom_run(scenes.rotozoom);
    if (key != KEY_ESC) key = scene_point_cloud_run(scenes.point_cloud);
    if (key != KEY_ESC) scene_finale_run(scenes.finale);
}

}  // namespace

int demo_main(int argc, char** /*argv*/, uint16_t psp_selector) {
    pack_init(nullptr, zf_pack_image, static_cast<uint32_t>(zf_pack_image_end - zf_pack_image));
    system_init(psp_selector);
    choose_device(argc);
    print_progress("zfmp\n");
    const Song* song = song_prepare(zf_song_image);
    device_set_amplification(DEMO_AMPLIFICATION);
    print_progress("parts\n");
    const Scenes scenes = construct_scenes();
    g_screen = &screen_construct(*new Screen);
    player_start(song);
    timer_add_callback(scene_tick, SCENE_TICK_PERIOD);
    // Keys pressed while loading are thrown away, but a last Esc still ends the show.
    int key = 0;
    scene_keyboard_drain(key);
    run_scenes(scenes, key);
    timer_remove_callback(scene_tick);
    player_stop();
    if (g_screen != nullptr) {
        delete &screen_destroy(*g_screen);
        g_screen = nullptr;
    }
    pack_shutdown();
    print_progress("joo\n");
    return 0;
}
