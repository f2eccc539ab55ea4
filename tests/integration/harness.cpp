// Runs the client binary in a scratch folder under the test display and
// watches what it logs, writes and draws.
#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <lodepng.h>
#include <spawn.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// A test makes a folder with harness_run_dir, starts the client in it with harness_start, then
// follows it from outside: through X for its window, title and pixels, through xdotool for keys,
// and through its log and screenshot files. The Client struct carries the process id and, once the
// process is reaped, its exit status. DISPLAY in this process's environment ties the parts
// together, so harness_have_display has to run before a client starts or a window is looked up.
// The waiting functions poll against a deadline and report a timeout as false or 0.
extern char** environ;

namespace fs = std::filesystem;

// The steady clock does not jump when the system time is set, so deadlines built on it hold. Only
// differences between two calls mean anything.
static double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Each test process runs its clients on an Xvfb of its own, so tests that
// send keys and clicks can run side by side without stealing each other's
// focus. Without Xvfb the display the tests were given is used.
static pid_t private_xvfb = -1;

static void private_display_stop() {
    // The pid is set only once the server has answered a connection, and cleared after the wait,
    // so a second call does nothing.
    if(private_xvfb > 0) {
        kill(private_xvfb, SIGTERM);
        waitpid(private_xvfb, nullptr, 0);
        private_xvfb = -1;
    }
}

// Xvfb picks a free display number itself and writes it to the pipe.
static bool private_display_start() {
    int fds[2];
    if(pipe(fds) != 0)
        return false;
    pid_t pid = fork();
    if(pid < 0)
        return false;
    if(pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlives the test
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        // -noreset: the server would otherwise restart when its last client
        // leaves and refuse connections meanwhile.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               "-noreset", (char*)nullptr);
        _exit(127);
    }
    // The parent has to drop its copy of the write end. Otherwise the read below would never see
    // end of file when Xvfb fails to start, and the test would hang.
    close(fds[1]);
    std::string number;
    char c;
    // Blocks until Xvfb has written its number and a newline. If the exec failed, the child's exit
    // closes the pipe and the number stays empty.
    while(read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if(number.empty()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return false;
    }
    std::string previous = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    // Changes this process's own environment, so that later XOpenDisplay(nullptr) calls, xdotool
    // and the clients all inherit the private display. A number of 7 gives ":7".
    setenv("DISPLAY", (":" + number).c_str(), 1);
    Display* d = XOpenDisplay(nullptr);
    if(!d) {
        setenv("DISPLAY", previous.c_str(), 1);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return false;
    }
    XCloseDisplay(d);
    private_xvfb = pid;
    atexit(private_display_stop);
    return true;
}

// The first call with DISPLAY set tries to start the private server, and the static keeps that to
// once per process. If the start fails, the display named by the environment is tried instead.
// With DISPLAY unset or empty the answer is false and no server is started.
bool harness_have_display() {
    const char* display = getenv("DISPLAY");
    if(!display || !*display)
        return false;
    static bool own = private_display_start();
    (void)own;
    Display* d = XOpenDisplay(nullptr);
    if(!d)
        return false;
    XCloseDisplay(d);
    return true;
}

// Gives each named test a fresh folder: what an earlier run left under the same name is deleted,
// so tests that run at the same time need different names. Creating the folder or copying
// config.ini throws on failure.
std::string harness_run_dir(const std::string& name) {
    fs::path dir = fs::path(INTEGRATION_WORK_DIR) / name;
    std::error_code ignored;
    // Removes the asset links of an earlier run themselves, not the built folders they point to.
    fs::remove_all(dir, ignored);
    fs::create_directories(dir);
    fs::copy_file(fs::path(GRELMARK_SOURCE_DIR) / "data" / "config.ini", dir / "config.ini");
    for(const char* assets : {"png", "kv6", "wav", "fonts", "maps"}) {
        fs::path built = fs::path(GRELMARK_RUN_DIR) / assets;
        // The assets are linked rather than copied, so anything written below these folders would
        // land in the shared run folder.
        if(fs::exists(built))
            fs::create_directory_symlink(built, dir / assets);
    }
    return dir.string();
}

// Returns as soon as the process is spawned, without waiting for a window. The environment is the
// inherited one without the variables extra_env replaces, then the defaults set here, then
// extra_env. On a failed spawn the pid is -1, which harness_running and harness_kill treat as no
// process.
Client harness_start(const std::string& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& extra_env) {
    Client c;
    c.dir = dir;
    // The client keeps its resources until exit on purpose, and the GL driver
    // is unloaded before a leak check could name its frames: leak checks
    // belong to the unit tests, every other sanitizer check stays on here.
    std::vector<std::string> env_strings;
    // An inherited value is kept and extended: "ASAN_OPTIONS=halt_on_error=1" becomes
    // "ASAN_OPTIONS=halt_on_error=1:detect_leaks=0". The sanitizer lets the later option win.
    std::string asan = "ASAN_OPTIONS=detect_leaks=0";
    for(char** e = environ; *e; e++) {
        // A variable given in extra_env replaces the inherited one.
        bool replaced = false;
        for(const std::string& extra : extra_env) {
            size_t eq = extra.find('=');
            // The comparison includes the equals sign, so an extra "LANG=C" replaces "LANG=..."
            // but leaves "LANGUAGE=..." alone.
            if(eq != std::string::npos && strncmp(*e, extra.c_str(), eq + 1) == 0)
                replaced = true;
        }
        if(replaced)
            continue;
        if(strncmp(*e, "ASAN_OPTIONS=", 13) == 0)
            asan = std::string(*e) + ":detect_leaks=0";
        else
            env_strings.push_back(*e);
    }
    env_strings.push_back(asan);
    // The software renderer starts a thread per core in every client; with
    // many tests side by side two each draw 800 x 600 well enough and leave
    // the cores to the tests.
    if(!getenv("LP_NUM_THREADS"))
        env_strings.push_back("LP_NUM_THREADS=2");
    // Local discovery never reaches the game's own ports (a server of the
    // developer's may listen there), nor any port unless the test gives some.
    bool lan_ports_given = false;
    for(const std::string& e : extra_env)
        lan_ports_given |= e.rfind("GRELMARK_LAN_PORTS=", 0) == 0;
    if(!lan_ports_given)
        env_strings.push_back("GRELMARK_LAN_PORTS=none");
    for(const std::string& e : extra_env)
        env_strings.push_back(e);
    // These pointers refer into env_strings, so every string has to be added before this loop. A
    // later push_back could move them and leave envp dangling.
    std::vector<char*> envp;
    for(std::string& e : env_strings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string binary = GRELMARK_BINARY;
    std::vector<std::string> argv_strings = {binary};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for(std::string& a : argv_strings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::string err_path = dir + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The folder changes in the child only. The test process keeps its own, which matters as other
    // clients may be started from it.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Output and errors are opened separately on the same file. O_APPEND makes each write go to
    // the current end, so the two do not overwrite each other.
    posix_spawn_file_actions_addopen(&actions, 1, err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // posix_spawn returns an error number rather than -1, so anything but 0 is a failure.
    if(posix_spawn(&c.pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return c;
}

// Collects the exit status if the process has ended. With WNOHANG a running process gives 0 from
// waitpid and so false; with flags 0 the call blocks. A normal exit stores its code, a signal 128
// plus its number, so SIGKILL (9) gives 137. Setting the pid to -1 keeps later calls from
// signalling a process that has been given the same number.
static bool reap(Client* c, int flags) {
    int status;
    pid_t r = waitpid(c->pid, &status, flags);
    if(r != c->pid)
        return false;
    c->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    c->pid = -1;
    return true;
}

// Also reaps a process that has ended, so the status is filled in once this returns false for it.
bool harness_running(Client* c) {
    if(c->pid <= 0)
        return false;
    return !reap(c, WNOHANG);
}

// True means the client ended by itself in time, whatever its exit code; the caller checks the
// status. At the deadline the client is killed, so none is left running, and the status is then
// normally 137.
bool harness_wait(Client* c, double timeout_seconds) {
    if(c->pid <= 0)
        return c->status >= 0;
    double end = seconds_now() + timeout_seconds;
    while(seconds_now() < end) {
        if(reap(c, WNOHANG))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    harness_kill(c);
    return false;
}

void harness_kill(Client* c) {
    if(c->pid <= 0)
        return;
    kill(c->pid, SIGKILL);
    // Waiting without WNOHANG is fine here, since SIGKILL cannot be caught or ignored.
    reap(c, 0);
}

// Other programs' windows come and go while we look at them (the unit tests
// open hidden windows in parallel): a window gone between listing and asking
// is no error of ours, so X errors are ignored instead of ending the test.
static int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

static Display* open_display() {
    // Xlib's error handler is global to the process, not tied to one display, so this also covers
    // connections opened elsewhere in the test.
    XSetErrorHandler(ignore_x_error);
    return XOpenDisplay(nullptr);
}

static bool window_pid(Display* d, Window w, pid_t* out) {
    // True asks for the atom only if it exists already. If it does not, no window on this server
    // can carry the property.
    Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
    if(pid_atom == None)
        return false;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if(XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                          &data) != Success || !data)
        return false;
    bool ok = items == 1;
    // Xlib hands over 32-bit property items as an array of long, even where long has 64 bits,
    // hence the cast before narrowing to pid_t.
    if(ok)
        *out = (pid_t)*(unsigned long*)data;
    XFree(data);
    return ok;
}

// Looks through the direct children of the root window for one that names the client's process and
// is viewable; a window that is not mapped yet would have no image to grab. Returns 0 on timeout
// or without a display.
unsigned long harness_find_window(const Client& c, double timeout_seconds) {
    Display* d = open_display();
    if(!d)
        return 0;
    unsigned long found = 0;
    double end = seconds_now() + timeout_seconds;
    while(!found && seconds_now() < end) {
        Window root_return, parent;
        Window* children = nullptr;
        unsigned count = 0;
        if(XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count)) {
            for(unsigned i = 0; i < count && !found; i++) {
                pid_t pid;
                XWindowAttributes attributes;
                if(window_pid(d, children[i], &pid) && pid == c.pid &&
                   XGetWindowAttributes(d, children[i], &attributes) &&
                   attributes.map_state == IsViewable)
                    found = children[i];
            }
            if(children)
                XFree(children);
        }
        if(!found)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(d);
    return found;
}

// Returns an empty string for a window that is gone as well as for one without a title. The length
// of 1024 counts 32-bit units, so up to 4096 bytes are read.
std::string harness_window_title(unsigned long window) {
    Display* d = open_display();
    if(!d)
        return "";
    std::string title;
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if(XGetWindowProperty(d, window, name, 0, 1024, False, utf8, &type, &format, &items, &after,
                          &data) == Success && data) {
        title.assign((char*)data, items);
        XFree(data);
    }
    XCloseDisplay(d);
    return title;
}

// Reads the pixels from the X server, so it needs no help from the client, unlike
// harness_screenshot. On failure the output image is left as it was.
bool harness_window_image(unsigned long window, Image* out) {
    Display* d = open_display();
    if(!d)
        return false;
    XWindowAttributes attributes;
    XImage* image = nullptr;
    if(XGetWindowAttributes(d, window, &attributes))
        image = XGetImage(d, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height, AllPlanes,
                          ZPixmap);
    if(image) {
        out->width = (unsigned)image->width;
        out->height = (unsigned)image->height;
        out->rgba.resize((size_t)out->width * out->height * 4);
        for(unsigned y = 0; y < out->height; y++)
            for(unsigned x = 0; x < out->width; x++) {
                unsigned long pixel = XGetPixel(image, (int)x, (int)y);
                unsigned char* p = &out->rgba[((size_t)y * out->width + x) * 4];
                // Each mask selects a channel and its trailing zeros give the shift. With a red
                // mask of 0xff0000 the shift is 16, and pixel 0x336699 gives 0x33 for red. This
                // works for either channel order, but expects 8 bits per channel.
                p[0] = (unsigned char)((pixel & image->red_mask) >> __builtin_ctzl(image->red_mask));
                p[1] = (unsigned char)((pixel & image->green_mask) >> __builtin_ctzl(image->green_mask));
                p[2] = (unsigned char)((pixel & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
                p[3] = 255;
            }
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    // The image is already destroyed here; the pointer only tells whether there was one.
    return image != nullptr;
}

// Counts bright yellow pixels in a strip of 150 by 36, and more than 150 of its 5400 have to
// match. A smaller image is clipped, not read past its end.
bool harness_browser_drawn(const Image& image) {
    int yellow = 0;
    for(unsigned y = 65; y < 101 && y < image.height; y++)
        for(unsigned x = 100; x < 250 && x < image.width; x++) {
            const unsigned char* p = image.at(x, y);
            yellow += p[0] > 200 && p[1] > 200 && p[2] < 90;
        }
    return yellow > 150;
}

// Looks before checking the time, so the rule is tried at least once even with a timeout of 0. A
// failed grab counts as not yet shown.
bool harness_window_shows(unsigned long window, const std::function<bool(const Image&)>& rule,
                          double timeout_seconds) {
    double until = seconds_now() + timeout_seconds;
    Image image;
    while(true) {
        if(harness_window_image(window, &image) && image.width > 0 && rule(image))
            return true;
        if(seconds_now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool harness_wait_title(unsigned long window, const std::string& title, double timeout_seconds) {
    double until = seconds_now() + timeout_seconds;
    while(harness_window_title(window) != title) {
        if(seconds_now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Sends the message a window manager sends when the close button is pressed, so the client can
// leave through its own exit path. It does not wait for that; harness_wait does.
void harness_close_window(unsigned long window) {
    Display* d = open_display();
    if(!d)
        return;
    XEvent event;
    memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(d, window, False, NoEventMask, &event);
    XFlush(d);
    XCloseDisplay(d);
}

// Blocks until xdotool has finished. It finds the display through environ, and true needs a normal
// exit with code 0.
bool harness_xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv_strings = {"xdotool"};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for(std::string& a : argv_strings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if(posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The names are split at white space, so "Down Down Return" presses three keys, 50 ms apart. The
// keys go to whichever window has the focus, so the focus is moved first and waited for.
bool harness_key(unsigned long window, const std::string& key_names) {
    std::string id = std::to_string(window);
    std::vector<std::string> args = {"key", "--delay", "50"};
    std::istringstream names(key_names);
    for(std::string name; names >> name;)
        args.push_back(name);
    return harness_xdotool({"windowfocus", "--sync", id}) && harness_xdotool(args);
}

// A file that cannot be opened reads as an empty string.
static std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Joins the log files in directory order, which is unspecified, so the order of lines holds only
// within one file.
std::string harness_log(const std::string& dir) {
    std::string all;
    fs::path logs = fs::path(dir) / "logs";
    if(!fs::exists(logs))
        return all;
    for(auto& entry : fs::directory_iterator(logs))
        all += slurp(entry.path());
    return all;
}

std::string harness_stderr(const std::string& dir) {
    return slurp(fs::path(dir) / "stderr.txt");
}

// Searches the whole log each time, so text logged before the call matches at once.
bool harness_wait_log(const std::string& dir, const std::string& text, double timeout_seconds) {
    double end = seconds_now() + timeout_seconds;
    do {
        if(harness_log(dir).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while(seconds_now() < end);
    return false;
}

std::vector<std::string> harness_files(const std::string& folder) {
    std::vector<std::string> names;
    if(!fs::exists(folder))
        return names;
    for(auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

bool harness_load_png(const std::string& path, Image* out) {
    unsigned char* pixels = nullptr;
    unsigned w = 0, h = 0;
    if(lodepng_decode32_file(&pixels, &w, &h, path.c_str()) != 0)
        return false;
    out->width = w;
    out->height = h;
    out->rgba.assign(pixels, pixels + (size_t)w * h * 4);
    // lodepng allocates the pixels with malloc and leaves freeing them to the caller.
    free(pixels);
    return true;
}

// Presses F5 and takes the first file that was not in the folder before the key, so no other
// screenshot of this folder may be under way. One deadline of 20 seconds covers both the
// appearance of the file and its log line. The path may be null.
bool harness_screenshot(const std::string& dir, unsigned long window, Image* out, std::string* path) {
    std::vector<std::string> before = harness_files(dir + "/screenshots");
    if(!harness_key(window, "F5"))
        return false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while(std::chrono::steady_clock::now() < until) {
        std::vector<std::string> now = harness_files(dir + "/screenshots");
        for(const std::string& name : now) {
            if(std::find(before.begin(), before.end(), name) != before.end())
                continue;
            // The picture is written under a temporary name first.
            if(name.find(".tmp-") != std::string::npos)
                continue;
            // The client logs the name once the file is complete.
            const std::string saved = "Saved screenshot as screenshots/" + name + "\n";
            while(harness_log(dir).find(saved) == std::string::npos) {
                if(std::chrono::steady_clock::now() >= until)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if(path)
                *path = dir + "/screenshots/" + name;
            return harness_load_png(dir + "/screenshots/" + name, out);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Takes new screenshots until one passes the test. The time is checked only between them, so a
// slow one can run past the timeout. If the time runs out, the last picture stays in the output.
bool harness_screenshot_when(const std::string& dir, unsigned long window, Image* out,
                             const std::function<bool(const Image&)>& ready, double timeout_seconds,
                             std::string* path) {
    double until = seconds_now() + timeout_seconds;
    while(true) {
        if(!harness_screenshot(dir, window, out, path))
            return false;
        if(ready(*out))
            return true;
        if(seconds_now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

// Waits for the picture to stop changing: two screenshots in a row must have the same size and
// differ in at most 10 pixels outside the chat rows. Each round compares with the one just before,
// not with the first.
bool harness_screenshot_settled(const std::string& dir, unsigned long window, Image* out, double timeout_seconds,
                                std::string* path) {
    double until = seconds_now() + timeout_seconds;
    Image previous;
    if(!harness_screenshot(dir, window, &previous, path))
        return false;
    while(true) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if(!harness_screenshot(dir, window, out, path))
            return false;
        // Equal sizes are also what allows one index to be used for both pictures below.
        if(out->width == previous.width && out->height == previous.height) {
            int changed = 0;
            // Every screenshot adds its own line to the chat, whose rows lie
            // between 130 and 260 of 600 from the bottom: they are left out.
            size_t chat_from = (size_t)out->height * (600 - 260) / 600, chat_to = (size_t)out->height * (600 - 130) / 600;
            // At a height of 600, rows 340 to 469 are skipped; at 1200, rows 680 to 939.
            for(size_t y = 0; y < out->height; y++) {
                if(y >= chat_from && y < chat_to)
                    continue;
                // A pixel counts as changed when its three colour differences add up to more than
                // 30: 10, 10 and 10 do not count, 11, 10 and 10 do. Alpha is ignored.
                for(size_t i = y * out->width * 4; i < (y + 1) * out->width * 4; i += 4)
                    changed += std::abs(out->rgba[i] - previous.rgba[i]) +
                                   std::abs(out->rgba[i + 1] - previous.rgba[i + 1]) +
                                   std::abs(out->rgba[i + 2] - previous.rgba[i + 2]) >
                               30;
            }
            if(changed <= 10)
                return true;
        }
        if(seconds_now() >= until)
            return false;
        // Done after the time check, so a timeout still leaves the last picture in the output. The
        // next screenshot fills it again.
        previous = std::move(*out);
    }
}
