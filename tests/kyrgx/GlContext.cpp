/*
 * Tests call this before touching OpenGL: the first call builds one offscreen surface and context
 * and keeps them in statics, and every later call only makes that context current again.
 */
#include "GlContext.h"

#include "app/GlDrivers.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>

namespace quorel::test {

bool make_gl_context_current()
{
    static QOffscreenSurface* surface = nullptr;
    static QOpenGLContext* context = nullptr;
    if (!context) {
        surface = new QOffscreenSurface;
        surface->create();
        context = new QOpenGLContext;
        if (!context->create())
            return false;
        app::keep_gl_drivers_loaded();
    }
    return context->makeCurrent(surface);
}

} // namespace quorel::test
