# Every dependency is a Debian package (scripts/install-deps.sh installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
# The file dialogs' process and the program hand windows and keys to each other on X11.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets OpenGL)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json 3.7 REQUIRED)
if(QUOREL_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
  # Keys and clicks a test types on the X display, as a user's.
  pkg_check_modules(XCB_XTEST REQUIRED IMPORTED_TARGET xcb-xtest)
endif()
if(QUOREL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
