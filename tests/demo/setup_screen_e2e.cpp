// The setup screen in the real executable: zfdemo given an argument runs in a tmux pane
// headless and in fast mode; the pane shows the screen's title and device list, Enter
// takes the highlighted "No sound", and the show then runs to its end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/demo/zfdemo_run.h"

namespace {

namespace fs = std::filesystem;
using zf_test::run_command;
using zf_test::zfdemo_path;

// A loaded CI host may take a while to start the program or to finish the show.
constexpr int POLL_ATTEMPTS = 600;
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(100);

// A tmux server of the test's own, on a socket named after the test process.
class TmuxPane {
public:
    TmuxPane() : socket_("zf_setup_e2e_" + std::to_string(getpid())) {}
    ~TmuxPane() { run("kill-server >/dev/null 2>&1"); }

    std::string tmux(const std::string& arguments) const {
        return "tmux -L " + socket_ + " -f /dev/null " + arguments;
    }
    int run(const std::string& arguments) const { return std::system(tmux(arguments).c_str()); }
    std::string capture() const { return run_command(tmux("capture-pane -p -t e2e")).output; }

    bool wait_for(const std::string& text) const {
        for (int i = 0; i < POLL_ATTEMPTS; ++i) {
            if (capture().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(POLL_INTERVAL);
        }
        return false;
    }

private:
    std::string socket_;
};

TEST(SetupScreenEndToEnd, AnArgumentOpensTheSetupScreenAndEnterStartsTheShow) {
    if (!fs::exists(zfdemo_path())) {
        GTEST_SKIP() << "no zfdemo executable at " << zfdemo_path();
    }
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "tmux is not installed";
    }
    const fs::path workdir = fs::temp_directory_path() / ("zf_setup_e2e_" + std::to_string(getpid()));
    fs::remove_all(workdir);
    fs::create_directories(workdir);
    const fs::path rc = workdir / "rc";

    TmuxPane pane;
    const std::string program = "cd '" + workdir.string() +
                                "' && ZF_CLOCK=fast ZF_VIDEO=none ZF_AUDIO=none ZF_CARD=none '" +
                                zfdemo_path().string() + "' x; echo $? >rc.tmp && mv rc.tmp rc; sleep 60";
    ASSERT_EQ(pane.run("new-session -d -x 80 -y 25 -s e2e \"" + program + "\""), 0);

    ASSERT_TRUE(pane.wait_for("Zefrune Sound System v1.1 setup")) << pane.capture();
    ASSERT_TRUE(pane.wait_for("Select sound output")) << pane.capture();
    const std::string screen = pane.capture();
    EXPECT_NE(screen.find("Autodetect best device"), std::string::npos) << screen;
    EXPECT_NE(screen.find("No sound"), std::string::npos) << screen;

    ASSERT_EQ(pane.run("send-keys -t e2e Enter"), 0);
    ASSERT_TRUE(pane.wait_for("joo")) << "the show did not run to its end\n" << pane.capture();
    const std::string shown = pane.capture();
    EXPECT_NE(shown.find("parts"), std::string::npos) << shown;
    for (int i = 0; i < POLL_ATTEMPTS && !fs::exists(rc); ++i) {
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    std::ifstream code(rc);
    std::string exit_code;
    code >> exit_code;
    EXPECT_EQ(exit_code, "0");
    fs::remove_all(workdir);
}

}  // namespace
