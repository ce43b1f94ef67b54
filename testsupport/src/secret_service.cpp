#include "testsupport/secret_service.h"

#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "testsupport/testsupport.h"

extern char** environ;

namespace kztest {

namespace {

// Started with the first caller, ended when the process exits.
struct SessionHolder {
    std::unique_ptr<TempDir> dir;
    std::vector<int> children;  // the keyring, then the bus
    pid_t owner = getpid();
    ~SessionHolder() {
        // A forked child that exits normally leaves its parent's session alone.
        if (getpid() != owner)
            return;
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            ::kill(*it, SIGTERM);
            waitpid(*it, nullptr, 0);
        }
    }
};

SessionHolder& holder() {
    static SessionHolder h;
    return h;
}

// Our own child, its input from a file and its output into one; the pid or -1.
int spawnChild(const std::vector<std::string>& argv, const std::string& in, const std::string& out,
               const std::vector<std::string>& envText) {
    const int pid = spawnLogged(argv, in, out, &envText);
    if (pid > 0)
        holder().children.push_back(pid);
    return pid;
}

}  // namespace

SecretServiceSession* SecretServiceSession::shared() {
    static SecretServiceSession* session = [] {
        auto* s = new SecretServiceSession();
        if (!s->start()) {
            delete s;
            return static_cast<SecretServiceSession*>(nullptr);
        }
        return s;
    }();
    if (session)
        session->useForThisProcess();
    return session;
}

bool SecretServiceSession::start() {
    for (const char* tool : {"dbus-daemon", "dbus-send", "gnome-keyring-daemon", "secret-tool"}) {
        if (!haveProgram(tool)) {
            reportMissingTool(tool);
            return false;
        }
    }
    SessionHolder& h = holder();
    h.dir = std::make_unique<TempDir>();
    m_folder = h.dir->path();
    // The daemons keep their files in the session's own folders: a test's
    // XDG folders go with the test, the keyring must outlive it.
    for (const char* sub : {"data", "config", "run"})
        mkdir(h.dir->file(sub).c_str(), 0700);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "XDG_DATA_HOME" && name != "XDG_CONFIG_HOME" && name != "XDG_RUNTIME_DIR" &&
            name != "DBUS_SESSION_BUS_ADDRESS")
            envText.push_back(entry);
    }
    envText.push_back("XDG_DATA_HOME=" + h.dir->file("data"));
    envText.push_back("XDG_CONFIG_HOME=" + h.dir->file("config"));
    envText.push_back("XDG_RUNTIME_DIR=" + h.dir->file("run"));
    // A session bus that starts no services of its own: an activated keyring
    // (locked, without our password) would take the name before ours.
    const std::string config = h.dir->file("session.conf");
    writeFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:tmpdir=" + h.dir->path() + "</listen>"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    const std::string out = h.dir->file("bus.out");
    if (spawnChild({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"}, "/dev/null", out,
                   envText) < 0) {
        reportMissingTool("a session dbus-daemon");
        return false;
    }
    const bool addressed = eventually(
        [&] {
            const std::string text = readFile(out);
            if (text.find('\n') == std::string::npos)
                return false;
            m_address = text.substr(0, text.find('\n'));
            return true;
        },
        30000);
    if (!addressed) {
        reportMissingTool("a session dbus-daemon that reports its address");
        return false;
    }
    useForThisProcess();
    envText.push_back("DBUS_SESSION_BUS_ADDRESS=" + m_address);
    // Unlocked with a throw-away password, in the foreground: it stays our child.
    writeFile(h.dir->file("password"), "pw");
    if (spawnChild({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                   h.dir->file("password"), h.dir->file("keyring.out"), envText) < 0) {
        reportMissingTool("gnome-keyring-daemon");
        return false;
    }
    // The default collection comes up a moment after the daemon answers; until
    // then a store would land in the session's temporary collection.
    if (!eventually([&] {
            const CommandResult alias = runCommand(
                {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                 "org.freedesktop.Secret.Service.ReadAlias", "string:default"});
            if (alias.output.find("/collection/") == std::string::npos)
                return false;
            runCommand({"sh", "-c", "printf probe | secret-tool store --label=probe kztest probe"});
            return lookup("kztest", "probe") == "probe";
        }, 30000)) {
        reportMissingTool("an unlockable gnome-keyring that stores (" + readFile(h.dir->file("keyring.out")) + ")");
        return false;
    }
    runCommand({"secret-tool", "clear", "kztest", "probe"});
    return true;
}

void SecretServiceSession::useForThisProcess() const { setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1); }

std::string SecretServiceSession::lookup(const std::string& attribute, const std::string& value) const {
    const CommandResult r = runCommand({"secret-tool", "lookup", attribute, value});
    std::string text = r.exitCode == 0 ? r.output : std::string();
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

}  // namespace kztest
