// Start-up of the client to its first drawn server-browser frame, against
// a bare window of the same size (bare_window), both timed alike: from the
// process start to the first picture on the display that shows the
// browser's yellow title (the bare window is yellow all over). Also what
// each holds in memory once settled.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A scratch run folder: the shipped config.ini (discovery kept on this
// machine) and links to the built assets.
std::string scratch_dir() {
    char path[] = "/tmp/grelmark-startup-XXXXXX";
    if(!mkdtemp(path))
        return "";
    for(const char* assets : {"png", "kv6", "wav", "fonts", "maps"})
        fs::create_directory_symlink(fs::path(GRELMARK_RUN_DIR) / assets, fs::path(path) / assets);
    std::ifstream in(fs::path(GRELMARK_SOURCE_DIR) / "data" / "config.ini");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = text.find("[client]\n");
    if(at != std::string::npos)
        text.insert(at + 9, "lan_broadcast = 127.0.0.1\n");
    std::ofstream(fs::path(path) / "config.ini") << text;
    return path;
}

pid_t spawn(const std::string& binary, const std::string& dir) {
    std::vector<std::string> env_strings;
    for(char** e = environ; *e; e++)
        env_strings.push_back(*e);
    env_strings.push_back("ALSOFT_DRIVERS=null");
    env_strings.push_back("GRELMARK_LAN_PORTS=none");
    std::vector<char*> envp;
    for(std::string& e : env_strings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = binary;
    char* argv[] = {arg0.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The viewable top-level window of the process, or 0.
Window find_window(Display* d, pid_t pid) {
    Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
    if(pid_atom == None)
        return 0;
    Window root, parent, *children = nullptr, found = 0;
    unsigned count = 0;
    if(!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
        return 0;
    for(unsigned i = 0; i < count && !found; i++) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if(XGetWindowProperty(d, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                              &data) == Success &&
           data && items == 1 && (pid_t) * (unsigned long*)data == pid) {
            XWindowAttributes attributes;
            if(XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable)
                found = children[i];
        }
        if(data)
            XFree(data);
    }
    if(children)
        XFree(children);
    return found;
}

int ignore_x_errors(Display*, XErrorEvent*) {
    return 0; // a window that goes away between the query and the read
}

// The browser's title at the top left is yellow (the rule the integration
// tests use to tell that the browser is drawn).
bool shows_yellow(Display* d, Window w) {
    XImage* image = XGetImage(d, w, 100, 65, 150, 36, AllPlanes, ZPixmap);
    if(!image)
        return false;
    int yellow = 0;
    for(int y = 0; y < 36; y++)
        for(int x = 0; x < 150; x++) {
            unsigned long p = XGetPixel(image, x, y);
            unsigned r = (unsigned)(p >> 16) & 0xFF, g = (unsigned)(p >> 8) & 0xFF, b = (unsigned)p & 0xFF;
            yellow += r > 200 && g > 200 && b < 90;
        }
    XDestroyImage(image);
    return yellow > 150;
}

long rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while(std::getline(in, line))
        if(line.rfind("VmRSS:", 0) == 0)
            return atol(line.c_str() + 6);
    return -1;
}

// Minor page faults so far (field 10 of /proc/<pid>/stat).
long page_faults(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')'); // the name may hold blanks
    if(close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for(int i = 3; i <= 10 && fields >> field; i++) {
    }
    return atol(field.c_str());
}

struct Start {
    double seconds = -1;
    long rss = -1;
    long faults = -1;
};

// A window whose background is None shows what the screen held there
// before until it draws: the yellow of the window before it. So the screen
// is painted black first with a window of its own.
void blank_screen(Display* d) {
    int screen = DefaultScreen(d);
    XSetWindowAttributes a = {};
    a.override_redirect = True;
    a.background_pixel = BlackPixel(d, screen);
    Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, (unsigned)DisplayWidth(d, screen),
                             (unsigned)DisplayHeight(d, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel, &a);
    XMapWindow(d, w);
    XSync(d, False);
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, 1, 1, AllPlanes, ZPixmap); // a round trip after the paint
    if(image)
        XDestroyImage(image);
    XDestroyWindow(d, w);
    XSync(d, False);
}

// Seconds from the process start to the first yellow picture (polled every
// millisecond), then the memory it holds after settle seconds.
Start time_start(Display* d, const std::string& binary, const std::string& dir, double settle) {
    Start out;
    blank_screen(d);
    double start = now_seconds();
    pid_t pid = spawn(binary, dir);
    if(pid <= 0)
        return out;
    Window w = 0;
    while(now_seconds() - start < 30.0) {
        if(!w)
            w = find_window(d, pid);
        if(w && shows_yellow(d, w)) {
            out.seconds = now_seconds() - start;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if(out.seconds >= 0 && settle > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(settle));
        out.rss = rss_kib(pid);
        out.faults = page_faults(pid);
    }
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void BM_StartToFirstBrowserFrame(benchmark::State& state) {
    if(!getenv("DISPLAY")) {
        state.SkipWithError("no display");
        return;
    }
    Display* d = XOpenDisplay(nullptr);
    if(!d) {
        state.SkipWithError("display cannot be opened");
        return;
    }
    XSetErrorHandler(ignore_x_errors);
    std::string dir = scratch_dir();
    // Another build's client for comparisons: GRELMARK_STARTUP_CLIENT.
    const char* other = getenv("GRELMARK_STARTUP_CLIENT");
    std::string client = other && *other ? other : GRELMARK_BINARY;
    std::vector<double> bare, clients;
    long bare_rss = -1, client_rss = -1, bare_faults = -1, client_faults = -1;
    for(auto _ : state) {
        // Taking turns, so that the machine's load weighs on both alike.
        for(int i = 0; i < 5; i++) {
            bool settle = i == 0;
            Start b = time_start(d, GRELMARK_BARE_WINDOW, dir, settle ? 3.0 : 0.0);
            Start c = time_start(d, client, dir, settle ? 3.0 : 0.0);
            if(b.seconds < 0 || c.seconds < 0) {
                state.SkipWithError("a window did not show its first frame within 30 s");
                break;
            }
            bare.push_back(b.seconds);
            clients.push_back(c.seconds);
            if(settle) {
                bare_rss = b.rss;
                client_rss = c.rss;
                bare_faults = b.faults;
                client_faults = c.faults;
            }
        }
    }
    XCloseDisplay(d);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    double bare_ms = median(bare) * 1e3, client_ms = median(clients) * 1e3;
    state.counters["browser_ms"] = client_ms;
    state.counters["bare_window_ms"] = bare_ms;
    state.counters["ratio"] = client_ms / bare_ms;
    state.counters["goal_ratio"] = 1.6;
    state.counters["browser_rss_mib"] = (double)client_rss / 1024.0;
    state.counters["bare_rss_mib"] = (double)bare_rss / 1024.0;
    state.counters["goal_rss_mib"] = 140;
    state.counters["browser_page_faults"] = (double)client_faults;
    state.counters["bare_page_faults"] = (double)bare_faults;
}
BENCHMARK(BM_StartToFirstBrowserFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
