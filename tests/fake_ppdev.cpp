// An emulated ppdev for the real-port tests, loaded into the real program with LD_PRELOAD: it
// serves the files libieee1284 looks at to find ports (/proc/sys/dev/parport and the device
// nodes), the device node's ioctls with the kernel driver's rules, and the simulated pager behind
// the registers. Everything else passes through to the C library.
//
// Linked into a test program ahead of the C library it serves that program's libieee1284 the
// same way. Set by the test, and read afresh at every call, so a test may change them as it goes:
//   FAKE_PPDEV_ROOT    a folder holding proc/sys/dev/parport/<name>/... as the kernel shows it;
//                      each <name> there is a port /dev/<name>. Without it nothing is served.
//   FAKE_PPDEV_LOG     a file that gets one line per device call and per rule broken
//   FAKE_PPDEV_STORE   the simulated pager's stores, loaded at the first open and kept when the
//                      last descriptor of the port closes
//   FAKE_PPDEV_FAULTS  comma-separated: busy (another driver holds the port), eacces (the node
//                      may not be opened), nosupply, eeprom-absent
//   FAKE_PPDEV_STATUS  a status register value (hex) every PPRSTATUS answers instead of the pager
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "os/files.h"
#include "sim/sim_store.h"
#include "sim/sim_pager.h"
#include "tests/interposer.h"

namespace {

using interposer::env;
using interposer::real;

using open_fn = int (*)(const char*, int, ...);
using fopen_fn = FILE* (*)(const char*, const char*);
using opendir_fn = DIR* (*)(const char*);
using xstat_fn = int (*)(int, const char*, struct stat*);
using stat_fn = int (*)(const char*, struct stat*);
using ioctl_fn = int (*)(int, unsigned long, ...);
using close_fn = int (*)(int);

// Time for the simulated chips: the monotonic clock the program's own waits run on.
class monotonic_clock final : public pgm::clock {
public:
    void wait_counts(std::uint16_t counts) override {
        const std::uint64_t until = now_ns() + pgm::counts_to_ns(counts);
        while (now_ns() < until) {
        }
    }
    std::uint64_t now_ns() override {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
    }
};

bool has_fault(const char* name) {
    const char* f = std::getenv("FAKE_PPDEV_FAULTS");
    if (f == nullptr) return false;
    const std::string list = std::string(",") + f + ",";
    return list.find(std::string(",") + name + ",") != std::string::npos;
}

// One emulated port, shared by every descriptor opened on its node.
struct fake_port {
    monotonic_clock clk;
    std::unique_ptr<pgm::sim_pager> pager;
    int claimed_by = -1;  // the descriptor holding the claim
    int open_count = 0;
};

// One open descriptor, as the driver keeps a pp_struct per open file.
struct open_node {
    std::string name;
    bool registered = false;  // the driver registers the device at the first claim
    bool exclusive = false;
    int mode = IEEE1284_MODE_COMPAT;
};

struct emulation {
    interposer::env_log log{"FAKE_PPDEV_LOG"};
    std::map<std::string, fake_port> ports;
    std::map<int, open_node> nodes;

    // At exit: what is still claimed, the bus rules broken, and the stores kept.
    void finish() {
        for (auto& [fd, node] : nodes)
            if (ports[node.name].claimed_by == fd) note("VIOLATION exit with %s still claimed", node.name.c_str());
        for (auto& [name, port] : ports) keep(port);
        log.close();
    }

    void note(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, fmt);
        log.line(fmt, args);
        va_end(args);
    }

    void keep(fake_port& port) {
        if (!port.pager) return;
        for (const auto& v : port.pager->violations) note("VIOLATION bus: %s", v.c_str());
        port.pager->violations.clear();
        if (const char* store = std::getenv("FAKE_PPDEV_STORE"))
            if (!pgm::save_sim_stores(store, *port.pager)) note("VIOLATION cannot keep the store %s", store);
    }

    // The folder of port `name` in the emulated /proc, when there is such a port.
    bool port_exists(const std::string& name) const {
        struct stat st {};
        const std::string dir = env("FAKE_PPDEV_ROOT") + "/proc/sys/dev/parport/" + name;
        return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    // "/dev/parport0" gives "parport0"; "" for paths that are no emulated port node.
    std::string port_of(const char* path) const {
        if (env("FAKE_PPDEV_ROOT").empty() || path == nullptr || std::strncmp(path, "/dev/parport", 12) != 0) return {};
        const std::string name = path + 5;
        return name.find('/') == std::string::npos && port_exists(name) ? name : std::string();
    }

    // The emulated file a path of the port machinery stands for; the path itself otherwise.
    // Machinery the emulation does not serve is made to look absent, so the machine's own
    // ports and configuration never leak in.
    std::string redirect(const char* path) const {
        const std::string root = env("FAKE_PPDEV_ROOT");
        if (root.empty() || path == nullptr) return path == nullptr ? std::string() : std::string(path);
        const std::string p = path;
        if (p.starts_with("/proc/sys/dev/parport")) return root + p;
        if (p == "/etc/ieee1284.conf" || p.starts_with("/proc/parport") || p.starts_with("/dev/parport") ||
            p.starts_with("/dev/lp") || p == "/dev/port")
            return root + "/absent" + p;
        return p;
    }

    int open_port(const std::string& name, int flags) {
        if (has_fault("eacces")) {
            note("refused to open /dev/%s", name.c_str());
            errno = EACCES;
            return -1;
        }
        const int fd = real<open_fn>("open")("/dev/null", O_RDWR | (flags & O_CLOEXEC));
        if (fd < 0) return fd;
        fake_port& port = ports[name];
        if (!port.pager) {
            pgm::sim_faults f;
            f.no_supply = has_fault("nosupply");
            f.eeprom_absent = has_fault("eeprom-absent");
            port.pager = std::make_unique<pgm::sim_pager>(port.clk, f);
            if (const char* store = std::getenv("FAKE_PPDEV_STORE"))
                if (::access(store, F_OK) == 0 && !pgm::load_sim_stores(store, *port.pager))
                    note("VIOLATION cannot load the store %s", store);
        }
        ++port.open_count;
        nodes[fd] = open_node{name};
        note("open /dev/%s %s", name.c_str(), (flags & O_ACCMODE) == O_RDWR ? "rw" : "r");
        return fd;
    }

    void close_port(int fd) {
        open_node& node = nodes[fd];
        fake_port& port = ports[node.name];
        if (port.claimed_by == fd) {
            // The driver lets go itself, but a program that leaves it to do so skipped its release.
            note("VIOLATION close of /dev/%s while claimed", node.name.c_str());
            port.claimed_by = -1;
        }
        note("close /dev/%s", node.name.c_str());
        if (--port.open_count == 0) {
            keep(port);
            port.pager.reset();  // the next open finds the pager as the store has it
        }
        nodes.erase(fd);
    }

    int fail(int e, const char* what) {
        note("VIOLATION %s: %s", what, std::strerror(e));
        errno = e;
        return -1;
    }

    // The driver's rules: PPEXCL only before the first claim, register access only while claimed,
    // no second claim, no release without a claim.
    int control(int fd, unsigned long request, void* arg) {
        open_node& node = nodes[fd];
        fake_port& port = ports[node.name];
        pgm::sim_pager& pager = *port.pager;
        const bool claimed = port.claimed_by == fd;
        auto byte = [arg] { return *static_cast<unsigned char*>(arg); };
        auto set_byte = [arg](std::uint8_t v) { *static_cast<unsigned char*>(arg) = v; };
        switch (request) {
        case PPEXCL:
            if (node.registered) return fail(EINVAL, "PPEXCL after the first claim");
            node.exclusive = true;
            note("PPEXCL");
            return 0;
        case PPCLAIM:
            if (claimed) return fail(EINVAL, "PPCLAIM of a port already claimed");
            if (has_fault("busy")) {
                // Another driver (lp) has the port: an exclusive registration fails as the
                // driver's does.
                note("PPCLAIM busy");
                errno = node.exclusive ? ENXIO : EBUSY;
                return -1;
            }
            if (port.claimed_by >= 0 && (node.exclusive || nodes[port.claimed_by].exclusive)) {
                // The driver cannot register an exclusive device beside another one.
                note("PPCLAIM busy");
                errno = ENXIO;
                return -1;
            }
            node.registered = true;
            port.claimed_by = fd;
            note("PPCLAIM%s", node.exclusive ? " exclusive" : "");
            return 0;
        case PPRELEASE:
            if (!claimed) return fail(EINVAL, "PPRELEASE without a claim");
            port.claimed_by = -1;
            note("PPRELEASE data 0x%02X control 0x%02X", pager.read_data(), pager.read_control());
            return 0;
        case PPGETMODES:
            *static_cast<unsigned int*>(arg) = PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE;
            note("PPGETMODES");
            return 0;
        case PPSETMODE:
            node.mode = *static_cast<int*>(arg);
            note("PPSETMODE 0x%X", static_cast<unsigned>(node.mode));
            return 0;
        case PPGETMODE:
            *static_cast<int*>(arg) = node.mode;
            return 0;
        default: break;
        }
        if (!claimed) return fail(EINVAL, "register access without a claim");
        switch (request) {
        case PPWDATA:
            pager.write_data(byte());
            note("PPWDATA 0x%02X", byte());
            return 0;
        case PPRDATA:
            set_byte(pager.read_data());
            note("PPRDATA 0x%02X", pager.read_data());
            return 0;
        case PPRSTATUS: {
            const std::string forced = env("FAKE_PPDEV_STATUS");
            const std::uint8_t s = forced.empty() ? pager.read_status()
                                                  : static_cast<std::uint8_t>(std::strtoul(forced.c_str(), nullptr, 16));
            set_byte(s);
            note("PPRSTATUS 0x%02X", s);
            return 0;
        }
        case PPWCONTROL:
            pager.write_control(byte());
            note("PPWCONTROL 0x%02X", byte());
            return 0;
        case PPRCONTROL:
            set_byte(pager.read_control());
            note("PPRCONTROL 0x%02X", pager.read_control());
            return 0;
        case PPFCONTROL: {
            const auto* frob = static_cast<const ppdev_frob_struct*>(arg);
            const auto v = static_cast<std::uint8_t>((pager.read_control() & ~frob->mask) | (frob->val & frob->mask));
            pager.write_control(v);
            note("PPFCONTROL 0x%02X", v);
            return 0;
        }
        case PPDATADIR:
            note("PPDATADIR %d", *static_cast<int*>(arg));
            return 0;
        case PPNEGOT:
            note("PPNEGOT 0x%X", static_cast<unsigned>(*static_cast<int*>(arg)));
            return *static_cast<int*>(arg) == IEEE1284_MODE_COMPAT ? 0 : fail(EIO, "PPNEGOT to a mode the port lacks");
        default:
            note("VIOLATION unknown ioctl 0x%lX", request);
            errno = ENOTTY;
            return -1;
        }
    }
};

// Never destroyed: the program may open and close files until its very end.
emulation& emu() {
    static emulation* e = [] {
        auto* made = new emulation;
        std::atexit([] { emu().finish(); });
        return made;
    }();
    return *e;
}

int open_any(const char* path, int flags, mode_t mode, const char* real_name) {
    const std::string port = emu().port_of(path);
    if (!port.empty()) return emu().open_port(port, flags);
    const std::string p = emu().redirect(path);
    return real<open_fn>(real_name)(p.c_str(), flags, mode);
}

mode_t mode_arg(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_arg(flags, args);
    va_end(args);
    return open_any(path, flags, mode, "open");
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_arg(flags, args);
    va_end(args);
    return open_any(path, flags, mode, "open64");
}

FILE* fopen(const char* path, const char* how) {
    const std::string p = emu().redirect(path);
    return real<fopen_fn>("fopen")(p.c_str(), how);
}

FILE* fopen64(const char* path, const char* how) {
    const std::string p = emu().redirect(path);
    return real<fopen_fn>("fopen64")(p.c_str(), how);
}

DIR* opendir(const char* path) {
    const std::string p = emu().redirect(path);
    return real<opendir_fn>("opendir")(p.c_str());
}

int __xstat(int ver, const char* path, struct stat* st) {
    const std::string port = emu().port_of(path);
    if (!port.empty()) {
        std::memset(st, 0, sizeof *st);
        st->st_mode = S_IFCHR | 0660;
        st->st_rdev = makedev(99, static_cast<unsigned>(std::atoi(port.c_str() + 7)));
        return 0;
    }
    const std::string p = emu().redirect(path);
    return real<xstat_fn>("__xstat")(ver, p.c_str(), st);
}

int ioperm(unsigned long, unsigned long, int) {
    // No direct register access where the port is emulated.
    errno = EPERM;
    return -1;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (emu().nodes.count(fd) != 0) return emu().control(fd, request, arg);
    return real<ioctl_fn>("ioctl")(fd, request, arg);
}

int close(int fd) {
    if (emu().nodes.count(fd) != 0) emu().close_port(fd);
    return real<close_fn>("close")(fd);
}

}  // extern "C"

// A test program linked with this library calls it, so that the linker keeps the library ahead of
// the C library even where it drops libraries nothing refers to.
extern "C" int fake_ppdev_linked() { return 1; }
