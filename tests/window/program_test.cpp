// The real program as a user starts it, under Xvfb: its windows seen through X11, closing
// them with the window manager's close request, and the exit codes of start-up failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_folder.hpp"

// Xlib defines macros (None, Status, Bool) that clash with C++ headers, so it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>


namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TempHome {
    fs::path data_folder() const { return path / ".local/share/no.quorvalinde.test"; }
    qv::testing::TempFolder folder{"quorvalinde-program"};
    const fs::path path = folder.path();
};

// The program running with HOME pointed at a temporary folder and the XDG variables unset;
// its standard output and error are read while it is waited for.
class Program {
public:
    explicit Program(const TempHome& home, bool with_display = true, bool with_home = true)
        : child_({QUORVALINDE_BINARY}, true, environment(home, with_display, with_home)) {}

    // The exit code once the program has ended within the timeout.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
        return child_.wait_exit(std::chrono::steady_clock::now() + timeout);
    }
    // What the program wrote so far (standard error and output): what waits in the pipe is
    // read, to its end once the program has ended.
    std::string stderr_text() {
        child_.read_until(std::chrono::steady_clock::now() + 100ms);
        return child_.output();
    }
    pid_t pid() const { return child_.pid(); }

private:
    static std::vector<std::string> environment(const TempHome& home, bool with_display, bool with_home) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0) continue;
            if (!with_display && (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0)) continue;
            env.push_back(entry);
        }
        if (with_home) env.push_back("HOME=" + home.path.string());
        return env;
    }

    qv::testing::ChildProcess child_;
};


class X11 {
public:
    X11() : display_(XOpenDisplay(nullptr)) {}
    ~X11() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    // Top-level windows of a process, by their UTF-8 title.
    std::optional<Window> find(const std::string& title, pid_t pid) {
        XSync(display_, False);
        return find_below(DefaultRootWindow(display_), title, pid);
    }
    std::optional<Window> wait_for(const std::string& title, pid_t pid, std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto w = find(title, pid)) return w;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }
    // The class part of a window's WM_CLASS.
    std::string window_class(Window w) {
        XClassHint hint{};
        if (!XGetClassHint(display_, w, &hint)) return {};
        std::string name = hint.res_class ? hint.res_class : "";
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        return name;
    }
    bool mapped(Window w) {
        XWindowAttributes attrs{};
        return XGetWindowAttributes(display_, w, &attrs) && attrs.map_state == IsViewable;
    }
    std::pair<int, int> min_size(Window w) {
        XSizeHints hints{};
        long supplied = 0;
        if (!XGetWMNormalHints(display_, w, &hints, &supplied) || !(hints.flags & PMinSize)) return {0, 0};
        return {hints.min_width, hints.min_height};
    }
    // What a window manager sends when the user clicks the close button.
    void request_close(Window w) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, w, False, NoEventMask, &event);
        XFlush(display_);
    }

private:
    // The raw items of a window property of the given type, or nothing.
    std::optional<std::string> property(Window w, const char* name, Atom type_wanted) {
        Atom type{};
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom atom = XInternAtom(display_, name, False);
        if (XGetWindowProperty(display_, w, atom, 0, 1024, False, type_wanted, &type, &format, &items, &after, &data) !=
                Success ||
            !data)
            return std::nullopt;
        const std::size_t unit = format == 32 ? sizeof(long) : format / 8;
        std::string bytes(reinterpret_cast<char*>(data), items * unit);
        XFree(data);
        return bytes;
    }
    std::optional<std::string> title(Window w) {
        return property(w, "_NET_WM_NAME", XInternAtom(display_, "UTF8_STRING", False));
    }
    std::optional<pid_t> owner(Window w) {
        auto bytes = property(w, "_NET_WM_PID", XA_CARDINAL);
        if (!bytes || bytes->size() != sizeof(long)) return std::nullopt;
        long pid = 0;
        std::memcpy(&pid, bytes->data(), sizeof pid);
        return static_cast<pid_t>(pid);
    }
    std::optional<Window> find_below(Window parent, const std::string& wanted, pid_t pid) {
        Window root{}, up{};
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, parent, &root, &up, &children, &count)) return std::nullopt;
        std::optional<Window> found;
        for (unsigned int i = 0; i < count && !found; ++i) {
            if (title(children[i]) == wanted && owner(children[i]) == pid) found = children[i];
        }
        if (children) XFree(children);
        return found;
    }
    Display* display_;
};

const std::string main_title = "Quorvalinde Test";
const std::string big_screen_title = "Storskjerm \u00b7 Quorvalinde";

}  // namespace

TEST(Program, WindowsAndTheirCloseHandling) {
    X11 x;
    ASSERT_TRUE(x.ok()) << "needs an X display (run under xvfb-run)";
    TempHome home;
    const mode_t saved_umask = umask(022);
    Program program(home);
    umask(saved_umask);
    ASSERT_GT(program.pid(), 0);

    auto main_window = x.wait_for(main_title, program.pid());
    ASSERT_TRUE(main_window) << program.stderr_text();
    auto big_screen = x.wait_for(big_screen_title, program.pid());
    ASSERT_TRUE(big_screen);
    // The windows exist before the setup hook has created the database.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(home.data_folder() / "quorvalinde.db") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(home.data_folder() / "quorvalinde.db"));

    while (!x.mapped(*main_window) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(x.mapped(*main_window));
    EXPECT_FALSE(x.mapped(*big_screen));
    EXPECT_EQ(x.min_size(*main_window), std::make_pair(1024, 700));

    // The desktop entry names the class of both windows, so the desktop groups them under it.
    std::ifstream desktop_entry(std::string(QUORVALINDE_SOURCE_DIR) + "/resources/no.quorvalinde.test.desktop");
    std::string line, startup_class;
    while (std::getline(desktop_entry, line))
        if (line.rfind("StartupWMClass=", 0) == 0) startup_class = line.substr(15);
    EXPECT_FALSE(startup_class.empty());
    EXPECT_EQ(x.window_class(*main_window), startup_class);
    EXPECT_EQ(x.window_class(*big_screen), startup_class);

    // Closing the big screen only hides it: the window and the program stay.
    x.request_close(*big_screen);
    EXPECT_FALSE(program.wait_exit(1500ms));
    EXPECT_TRUE(x.find(big_screen_title, program.pid()));

    // Closing main ends the whole program with 0 although the big screen still exists.
    x.request_close(*main_window);
    EXPECT_EQ(program.wait_exit(15s), 0) << program.stderr_text();

    // ... after writing one automatic backup of the database.
    std::vector<std::string> backups;
    for (const auto& entry : fs::directory_iterator(home.data_folder() / "backups")) backups.push_back(entry.path().filename());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(std::regex_match(backups[0], std::regex(R"(Quorvalinde automatisk backup \d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.db)")))
        << backups[0];

    // Every folder and file the program made is for the user alone (the test runs with umask 022).
    const auto mode_of = [](const fs::path& path) {
        struct stat info {};
        return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 01000;
    };
    EXPECT_EQ(mode_of(home.data_folder()), 0700u);
    EXPECT_EQ(mode_of(home.data_folder() / "quorvalinde.db"), 0600u);
    EXPECT_EQ(mode_of(home.data_folder() / "backups"), 0700u);
    EXPECT_EQ(mode_of(home.data_folder() / "backups" / backups[0]), 0600u);
    EXPECT_EQ(mode_of(home.path / ".local/state/no.quorvalinde.test"), 0700u);
}

TEST(Program, StartUpFailuresEndWith101AndLeaveNoWindow) {
    X11 x;
    ASSERT_TRUE(x.ok());
    struct Case {
        std::string name;
        std::function<void(const TempHome&)> prepare;
        bool with_display;
        std::string stderr_contains;
        bool with_home = true;
    };
    const std::vector<Case> cases = {
        {"a file where the data folder belongs",
         [](const TempHome& h) {
             fs::create_directories(h.data_folder().parent_path());
             std::ofstream(h.data_folder()) << "not a folder";
         },
         true, "Not a directory"},
        {"a database file that is no database",
         [](const TempHome& h) {
             fs::create_directories(h.data_folder());
             std::ofstream(h.data_folder() / "quorvalinde.db") << std::string(8192, 'q');
         },
         true, "file is not a database"},
        {"no display", [](const TempHome&) {}, false, "Kunne ikke starte Quorvalinde-testappen: "},
        {"no home folder", [](const TempHome&) {}, true, "setup hook failed: unknown path\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        c.prepare(home);
        Program program(home, c.with_display, c.with_home);
        EXPECT_EQ(program.wait_exit(20s), 101);
        EXPECT_NE(program.stderr_text().find(c.stderr_contains), std::string::npos) << program.stderr_text();
        EXPECT_FALSE(x.find(main_title, program.pid()));
    }
}
