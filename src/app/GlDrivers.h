#pragma once

namespace app {

// Keeps every loaded DRI driver (Mesa's *_dri.so) in memory until the process
// ends. Mesa unloads its driver when the display closes; the leak checker,
// which runs after that, then cannot name the driver's library for its
// process-lifetime caches and reports them instead of applying its
// suppressions. Call it while an OpenGL context exists or the display is still
// open; without a loaded driver it does nothing.
void keep_gl_drivers_loaded();

} // namespace app
