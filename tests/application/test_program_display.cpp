// The program on an X display, as a user runs it: the live view of a camera
// drawn with OpenGL (Mesa's software renderer under Xvfb, set up as for the
// test itself), then closed. In a sanitizer build the program carries the
// sanitizer too, and a report (of a leak, a race or undefined behaviour)
// changes its exit code and fills its output: an exit code 0 with a clean
// output means our code reported nothing.

#include "ProgramFixture.h"
#include "support/RendererThreads.h"

#include <gmock/gmock.h>

TEST_F(Program, ShowsALiveViewOnTheDisplayAndEndsCleanly)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    platform_ = "xcb";
    fs::create_directories(settings());
    std::ofstream(settings() / "configuration.json")
        << R"({"application-settings": {"devices": [{"name": "QU3-C13B-41000001", "scrollZoom": )"
        << R"({"horizontal_flip": false, "rotation": 0.0, "vertical_flip": false, "zoom": 1.0}}],)"
        << R"( "image_directory": ""}})";
    const pid_t pid = start();
    const bool opened = wait_for_log("Device Opened: ");
    const bool drawn = wait_for_log("GL_RENDERER: ");
    // Drawing with the test's renderer settings: no thread pool, no shader
    // cache writers that the program's end would wait for.
    EXPECT_THAT(quorel::test::renderer_threads(pid), ::testing::IsEmpty());
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit_or_kill(pid), 0) << output();
    ASSERT_TRUE(opened) << read(settings() / "log.txt");
    EXPECT_TRUE(drawn) << read(settings() / "log.txt");
    for (const char* report : {"Sanitizer", "runtime error"})
        EXPECT_EQ(output().find(report), std::string::npos) << output();
    EXPECT_EQ(read(settings() / "log.txt").find("[error]"), std::string::npos)
        << read(settings() / "log.txt");
}
