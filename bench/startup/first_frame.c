/* Times how long a program takes to put its first frame on the X display: starts the
   command, waits for a viewable top-level window with the given title, then for the
   pixel at X,Y of that window to have the given colour (the frame is painted), and
   prints both times in seconds from the start. The command's process group is killed
   afterwards.
     first_frame TITLE X Y RRGGBB TIMEOUT_SECONDS COMMAND [ARGS...]
   prints "frame=S mapped=S" and exits 0, or says why it gave up and exits 1. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* A window that goes away between an event and the request about it is not an error. */
static int IgnoreErrors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}

static int TitleIs(Display* d, Window w, const char* title) {
    int match = 0;
    XTextProperty prop;
    if (XGetWMName(d, w, &prop) && prop.value) {
        match = strlen((const char*)prop.value) == prop.nitems &&
                strcmp((const char*)prop.value, title) == 0;
        XFree(prop.value);
    }
    if (match) return 1;
    Atom net = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long n, left;
    unsigned char* value = NULL;
    if (XGetWindowProperty(d, w, net, 0, 256, False, utf8, &type, &format, &n, &left, &value) ==
            Success &&
        value) {
        match = strcmp((const char*)value, title) == 0;
        XFree(value);
    }
    return match;
}

static int Viewable(Display* d, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

static long PixelAt(Display* d, Window w, int x, int y) {
    XImage* img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return -1;
    unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return (long)(p & 0xFFFFFF);
}

static pid_t child;

static void Finish(int code) {
    if (child > 0) {
        kill(-child, SIGKILL);
        waitpid(child, NULL, 0);
    }
    exit(code);
}

int main(int argc, char** argv) {
    if (argc < 7) {
        fprintf(stderr, "usage: %s TITLE X Y RRGGBB TIMEOUT COMMAND [ARGS...]\n", argv[0]);
        return 2;
    }
    const char* title = argv[1];
    const int x = atoi(argv[2]), y = atoi(argv[3]);
    const long want = strtol(argv[4], NULL, 16);
    const double limit = atof(argv[5]);
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);

    const double t0 = Now();
    child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        setpgid(0, 0);
        execvp(argv[6], argv + 6);
        _exit(127);
    }
    setpgid(child, child);

    Window found = 0;
    double mapped = 0;
    while (Now() - t0 < limit) {
        int status;
        if (waitpid(child, &status, WNOHANG) == child) {
            fprintf(stderr, "the command ended before its window appeared\n");
            child = 0;
            return 1;
        }
        while (!found && XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            Window w = 0;
            if (e.type == CreateNotify) {
                /* Its title may come after its creation. */
                XSelectInput(d, e.xcreatewindow.window, PropertyChangeMask);
            } else if (e.type == MapNotify) {
                w = e.xmap.window;
            } else if (e.type == PropertyNotify) {
                w = e.xproperty.window;
            }
            if (w && Viewable(d, w) && TitleIs(d, w, title)) {
                found = w;
                mapped = Now() - t0;
            }
        }
        if (found && PixelAt(d, found, x, y) == want) {
            printf("frame=%.4f mapped=%.4f\n", Now() - t0, mapped);
            fflush(stdout);
            Finish(0);
        }
        struct pollfd pfd = {ConnectionNumber(d), POLLIN, 0};
        poll(&pfd, 1, 1);
    }
    if (found)
        fprintf(stderr, "window '%s' never showed the colour %06lx at %d,%d\n", title, want, x, y);
    else
        fprintf(stderr, "no window titled '%s' within the time\n", title);
    Finish(1);
    return 1;
}
