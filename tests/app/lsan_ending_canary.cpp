// Leaks on purpose on the ways the program ends at once (_exit, which runs
// none of the leak check that an ordinary exit runs), to show that the check
// runs there all the same and that tests/lsan.supp hides no leak of ours made
// on them. Each case is one argument; it runs in a child process, and the
// canary prints the child's exit status ("ended with status 23": the leak
// checker's status). Its test passes when the sanitizer reports the planted
// block and the status tells of it:
//   warning  the ending of a display-loss watch (application::DisplayLoss)
//            loses a block; the warning with which Qt's xcb plug-in announces
//            a lost display runs it (given here by hand, off-screen);
//   xlib     the same ending, run by Xlib's I/O error handler, which Qt's xcb
//            plug-in installs for every display: the canary opens a display
//            of its own and breaks its connection. The stack passes through
//            libX11 (fully unwound), so an entry naming that library would
//            hide the leak;
//   glx      the same ending, run by Xlib's I/O error handler while it
//            finds the connection broken inside a GL swap, as under the
//            program's live views: the canary draws into a window of its own
//            display with a GLX context, breaks the connection and swaps.
//            Fully unwound, the stack passes through GLX (libGLX and Mesa's
//            libGLX_mesa) and Mesa's driver below libX11, so an entry naming
//            any of those libraries would hide the leak;
//   exit     a block lost before the program ends at once
//            (application::exit_immediately, as its main does when a finish
//            was given up and its thread may still run);
//   threads  the same while 400 threads wait that have each reached the
//            thread-local block of a library loaded with dlopen (as the GUI
//            thread reaches LLVM's, which Mesa's driver loads, when it
//            compiles a shader): the check must still run and report, not
//            die in its tracer.
// Built in every AddressSanitizer build and run by `./test.sh --asan`.

#include "application/DisplayLoss.h"
#include "application/ImmediateExit.h"

#include <QApplication>
#include <QtGlobal>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// 4242 bytes, to find the report among others; the pointer is overwritten at
// once, so nothing reaches the block at the leak check.
constexpr size_t kLeakBytes = 4242;
void* volatile g_lastBlock = nullptr;

void leak_block()
{
    g_lastBlock = std::malloc(kLeakBytes);
    std::memset(g_lastBlock, 1, kLeakBytes);
    g_lastBlock = nullptr;
}

void losing_ending()
{
    leak_block();
    std::fputs("the ending ran\n", stderr);
}

int run_case(int argc, char** argv, const char* mode)
{
    if (std::strcmp(mode, "exit") == 0) {
        // On a thread that has ended by the check: no copy of the block's
        // address stays in a live frame or register of this one.
        std::thread(leak_block).join();
        application::exit_immediately(0);
    }
    if (std::strcmp(mode, "threads") == 0) {
        void* module = dlopen(QUOREL_LSAN_TLS_MODULE, RTLD_NOW);
        if (!module) {
            std::fprintf(stderr, "dlopen: %s\n", dlerror());
            return 2;
        }
        static auto touch = reinterpret_cast<long* (*)()>(dlsym(module, "quorel_canary_touch_block"));
        constexpr unsigned kThreads = 400;
        static pthread_barrier_t reached;
        pthread_barrier_init(&reached, nullptr, kThreads + 1);
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < kThreads; ++i)
            threads.emplace_back([] {
                touch();
                pthread_barrier_wait(&reached);
                pause(); // still running at the check
            });
        pthread_barrier_wait(&reached);
        std::thread(leak_block).join();
        application::exit_immediately(0);
    }
    if (std::strcmp(mode, "warning") == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QApplication app(argc, argv);
        application::DisplayLoss loss(losing_ending);
        qWarning("The X11 connection broke (error 1). Did the X11 server die?");
        std::fputs("the warning did not end the process\n", stderr);
        return 3;
    }
    if (std::strcmp(mode, "xlib") == 0) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        QApplication app(argc, argv); // installs the plug-in's Xlib I/O error handler
        application::DisplayLoss loss(losing_ending);
        Display* display = XOpenDisplay(nullptr);
        if (!display) {
            std::fputs("no X display\n", stderr);
            return 2;
        }
        std::signal(SIGPIPE, SIG_IGN);
        ::shutdown(ConnectionNumber(display), SHUT_RDWR);
        XSync(display, False); // finds the connection broken: the I/O error handler
        std::fputs("Xlib went on after the connection broke\n", stderr);
        return 3;
    }
    if (std::strcmp(mode, "glx") == 0) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        QApplication app(argc, argv); // installs the plug-in's Xlib I/O error handler
        application::DisplayLoss loss(losing_ending);
        Display* display = XOpenDisplay(nullptr);
        if (!display) {
            std::fputs("no X display\n", stderr);
            return 2;
        }
        int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                            None};
        XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
        if (!visual) {
            std::fputs("no GLX visual\n", stderr);
            return 2;
        }
        const Window root = RootWindow(display, visual->screen);
        XSetWindowAttributes windowAttributes{};
        windowAttributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
        const Window window = XCreateWindow(display, root, 0, 0, 256, 256, 0, visual->depth, InputOutput,
                                            visual->visual, CWColormap, &windowAttributes);
        XMapWindow(display, window);
        const GLXContext context = glXCreateContext(display, visual, nullptr, True);
        if (!context || !glXMakeCurrent(display, window, context)) {
            std::fputs("no GLX context\n", stderr);
            return 2;
        }
        // A frame that reaches the display, then one drawn before the
        // connection breaks and swapped after.
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glXSwapBuffers(display, window);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        XSync(display, False);
        std::signal(SIGPIPE, SIG_IGN);
        ::shutdown(ConnectionNumber(display), SHUT_RDWR);
        glXSwapBuffers(display, window); // finds the connection broken: the I/O error handler
        std::fputs("GLX went on after the connection broke\n", stderr);
        return 3;
    }
    std::fprintf(stderr, "unknown case %s\n", mode);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "exit";
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0)
        std::_Exit(run_case(argc, argv, mode));
    int status = 0;
    if (::waitpid(child, &status, 0) != child) {
        std::perror("waitpid");
        return 2;
    }
    if (WIFEXITED(status))
        std::printf("ended with status %d\n", WEXITSTATUS(status));
    else
        std::printf("ended by signal %d\n", WTERMSIG(status));
    return 0;
}
