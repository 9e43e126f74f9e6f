#include "app/GlDrivers.h"
#include "support/TempHome.h"

#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    quorel::test::TempHome home;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Mesa's software renderer as the OpenGL tests need it, and as they find
    // it when run by hand as well as under ctest: no rasteriser thread pool
    // (the tests share the machine with other builds; llvmpipe then draws on
    // the calling thread) and no shader cache, whose writer threads run at the
    // lowest priority while the process's end waits for them. A program a
    // test starts inherits both.
    setenv("LP_NUM_THREADS", "0", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int result = RUN_ALL_TESTS();
    // Before the application closes the display and with it Mesa's driver, so
    // that the leak checker can still name the driver's library (OpenGL
    // widget tests make their contexts through Qt, not through GlContext.cpp).
    app::keep_gl_drivers_loaded();
    return result;
}
