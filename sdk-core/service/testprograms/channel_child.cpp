// A child for the process executor's tests. Copied into a program folder under
// a service's name, it runs in the service shell without a bus: it reports its
// launch code through its launch channel and ends when the launcher stops it.
#include <condition_variable>
#include <mutex>
#include <string>

#include "sdk-core/service/kx_process.h"

namespace {

class ChannelChild : public KXProcess {
public:
    int doWork() override {
        reportLaunchCode();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stopped; });
        return 0;
    }
    int doStop() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        return 0;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false;
};

}  // namespace

int main(int argc, char** argv) {
    std::string program = argc > 0 ? argv[0] : "";
    program = program.substr(program.rfind('/') + 1);
    auto* child = new ChannelChild;
    child->setProcessName(program);
    return child->main(argc, argv);
}
