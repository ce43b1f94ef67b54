/*
 * Runs a private D-Bus daemon and python-dbusmock services as child processes, standing in for the
 * system bus. start() has to succeed first, because it learns the address that later children get
 * in their environment and that python() connects to. After startTemplate(), waitForName() tells
 * when the service has taken its name on the bus.
 */
#include "testsupport/mock_system_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace kztest {

bool MockSystemBus::available() {
    // The import is really run, since the interpreter can be installed without the dbusmock
    // module.
    const bool ok = access("/usr/bin/dbus-daemon", X_OK) == 0 &&
                    runCommand({"/usr/bin/python3", "-c", "import dbusmock"}).exitCode == 0;
    if (!ok) reportMissingTool("dbus-daemon or python3-dbusmock");
    return ok;
}

MockSystemBus::~MockSystemBus() {
    for (int p : m_children) {
        ::kill(p, SIGTERM);
        // Blocks until the child has exited, so no process outlives the object.
        waitpid(p, nullptr, 0);
    }
}

// The child's output goes to a file; once the daemon runs, children take it as their system bus.
int MockSystemBus::spawnTo(const std::vector<std::string>& argv, const std::string& out) {
    std::vector<std::string> envText;
    // The inherited address is dropped so that the list never holds two entries for the variable.
    // 24 is the length of the prefix including the equals sign.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DBUS_SYSTEM_BUS_ADDRESS=", 24) != 0) envText.push_back(*e);
    if (!m_address.empty()) envText.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + m_address);
    std::vector<char*> env;
    // Pointers are taken only once envText is complete, because a later push_back could move the
    // strings.
    for (auto& e : envText) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must come after the open above: descriptor 2 becomes a copy of 1, so both streams share one
    // file and one write position.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (pid > 0) m_children.push_back(pid);
    return pid;
}

bool MockSystemBus::start() {
    const std::string out = m_dir.file("bus.out");
    if (spawnTo({"/usr/bin/dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf", "--nofork",
                 "--print-address=1"},
                out) < 0)
        return false;
    // Waits for the newline, since a partly written line would give a truncated address.
    return eventually([&] {
        const std::string text = readFile(out);
        if (text.find('\n') == std::string::npos) return false;
        m_address = text.substr(0, text.find('\n'));
        return true;
    });
}

// True means only that the process was spawned; the service may not be on the bus yet.
bool MockSystemBus::startTemplate(const std::string& name) {
    return !m_address.empty() &&
           spawnTo({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", name}, m_dir.file(name + ".out")) > 0;
}

bool MockSystemBus::waitForName(const std::string& name) {
    // Each attempt runs a new Python process. The name is put between single quotes in the script,
    // so it must not contain one.
    return eventually([&] { return python("import sys; sys.exit(0 if b.name_has_owner('" + name + "') else 1)"); },
                      10000);
}

// body runs at the top level of a script, with b as the bus connection, so its first line must not
// be indented. The script's exit code decides the result, and an uncaught exception counts as
// false.
bool MockSystemBus::python(const std::string& body, std::string* output) const {
    const std::string code = "import dbus\nb = dbus.bus.BusConnection('" + m_address + "')\n" + body + "\n";
    auto r = runCommand({"/usr/bin/python3", "-c", code});
    if (output) *output = r.output;
    return r.exitCode == 0;
}

}  // namespace kztest
