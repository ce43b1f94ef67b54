#include "app-desktop/deviceservice/lib-win-cameras-ptp/device_browser.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera_listener.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/gcore/thread.h"

namespace KavexDevice {

// The browser's own two steps for a device, each run on a thread of its own.
class ICDeviceBrowserPrivateDelegate {
public:
    virtual void DeviceBrowserDidAddDevice(KXDeviceDescription& description) = 0;
    virtual void DeviceBrowserDidRemoveDevice(KXDeviceDescription& description) = 0;

protected:
    ~ICDeviceBrowserPrivateDelegate() = default;
};

namespace {

// What an add step made (nothing when it failed); read once the step has reported.
struct MadeCamera {
    KXWinDeviceManager* manager = nullptr;
    KXCamera* camera = nullptr;
};

// The record of the step running on this thread: the add step fills it, and the
// remove step of the same arrival takes exactly that camera away.
thread_local MadeCamera* t_stepCamera = nullptr;

void destroyCamera(KXCamera* camera) {
    KXWinDeviceManager* owner = camera->GetOwner();
    delete camera;
    delete owner;
}

// One add or remove step of a device on a thread of its own, started with the
// device's description; done once its run has returned.
class DeviceStepThread : public gcore::Thread {
public:
    DeviceStepThread(const char* name, ICDeviceBrowserPrivateDelegate* browser, std::shared_ptr<MadeCamera> made)
        : m_browser(browser), m_made(std::move(made)) {
        setThreadName(name);
        m_finished = m_done.get_future().share();
    }
    int run(void* description) override {
        m_id = std::this_thread::get_id();
        t_stepCamera = m_made.get();
        step(*static_cast<KXDeviceDescription*>(description));
        m_done.set_value();
        return 0;
    }
    // Ends what the step waits for once its work is done (nothing for most steps).
    virtual void requestStop() {}
    bool isDone() const { return m_finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    bool isCurrentStep() const { return m_id.load() == std::this_thread::get_id(); }
    const std::shared_ptr<MadeCamera>& made() const { return m_made; }

protected:
    virtual void step(KXDeviceDescription& description) = 0;
    ICDeviceBrowserPrivateDelegate* const m_browser;

private:
    std::shared_ptr<MadeCamera> m_made;
    std::atomic<std::thread::id> m_id{};
    std::promise<void> m_done;
    std::shared_future<void> m_finished;
};

// Makes and reports the camera, then stays with its device, looking every
// 500 ms, until it is told to stop or the device has left.
class DeviceAddThread : public DeviceStepThread {
public:
    DeviceAddThread(ICDeviceBrowserPrivateDelegate* browser, std::shared_ptr<KXDeviceDescription> description)
        : DeviceStepThread("DeviceAddThread", browser, std::make_shared<MadeCamera>()),
          m_description(std::move(description)) {
        m_reported = m_reportedPromise.get_future().share();
    }
    int startWithDescription() { return start(m_description.get()); }
    void requestStop() override {
        {
            std::lock_guard<std::mutex> lock(m_stopMutex);
            m_stop = true;
        }
        m_wake.notify_all();
    }
    std::shared_future<void> reported() const { return m_reported; }

protected:
    void step(KXDeviceDescription& description) override {
        m_browser->DeviceBrowserDidAddDevice(description);
        m_reportedPromise.set_value();
        std::unique_lock<std::mutex> lock(m_stopMutex);
        while (!m_stop) {
            // A stop wakes the wait at once, so quitting never waits out the interval.
            m_wake.wait_for(lock, std::chrono::milliseconds(500), [this] { return m_stop; });
            if (description.m_removed) break;
        }
    }

private:
    std::shared_ptr<KXDeviceDescription> m_description;
    std::promise<void> m_reportedPromise;
    std::shared_future<void> m_reported;
    std::mutex m_stopMutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};

// Reports the removal once the add step of the same arrival has reported.
class DeviceRemoveThread : public DeviceStepThread {
public:
    DeviceRemoveThread(ICDeviceBrowserPrivateDelegate* browser, std::shared_ptr<DeviceAddThread> adding,
                       const KXDeviceDescription& description)
        : DeviceStepThread("DeviceRemoveThread", browser, adding->made()),
          m_adding(std::move(adding)),
          m_description(description) {}
    int startWithDescription() { return start(&m_description); }

protected:
    void step(KXDeviceDescription& description) override {
        // The camera exists (or its add step failed) before it is removed:
        // waited for without a bound, since a removal looked up before the
        // add step made its camera would find none and be lost, and the
        // camera, reported after it, would stay present though it has left.
        // The bounded wait comes after, for the busy flag.
        m_adding->reported().wait();
        m_browser->DeviceBrowserDidRemoveDevice(description);
    }

private:
    std::shared_ptr<DeviceAddThread> m_adding;
    KXDeviceDescription m_description;
};

}  // namespace

class KXDeviceBrowser::PrivateImplementation : public ICameraListenerDelegate, public ICDeviceBrowserPrivateDelegate {
public:
    PrivateImplementation(KXDeviceBrowser* browser, DeviceBrowserOptions options)
        : m_browser(browser), m_options(std::move(options)) {
        // No COM scope: COM has no Linux form (detection is udev and the mount
        // table, MTP our libusb layer); its constructor and destructor lines stay.
        KX_LOG_INFO("Device Browser: constructor.\n");
        if (!m_options.sleep) m_options.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
        CameraListenerOptions listening;
        listening.config = m_options.access.config;
        listening.isRemovable = m_options.isRemovable;
        m_listener = std::make_unique<CameraListener>(std::move(m_options.events), std::move(listening), this);
    }

    ~PrivateImplementation() override {
        KX_LOG_INFO("Device Browser: destructor.\n");
        if (m_listener->HasMessageThread()) KX_LOG_INFO("Device Browser: Sending quit to message thread.\n");
        m_listener->Stop();
        std::vector<std::shared_ptr<DeviceStepThread>> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            threads.swap(m_threads);
        }
        for (auto& t : threads) t->requestStop();
        for (auto& t : threads) t->join();
        // The device managers left in the map, and the cameras kept, are not
        // deleted: only a removal or DeleteCameras deletes a camera.
    }

    void DidAddDevice(std::shared_ptr<KXDeviceDescription> description) override {
        KX_LOG_INFO("Device Browser: Did Device Add : %s\n", description->deviceId.c_str());
        const std::string id = description->deviceId;
        auto thread = std::make_shared<DeviceAddThread>(this, std::move(description));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            reapFinished();
            m_addThreads[id] = thread;
            m_threads.push_back(thread);
        }
        if (const int code = thread->startWithDescription()) {
            KX_LOG_ERROR("Device Browser: DidAddDevice failed with Error code: %i : %s\n", code, id.c_str());
            std::lock_guard<std::mutex> lock(m_mutex);
            m_addThreads.erase(id);
            m_threads.pop_back();
        }
    }

    void DidRemoveDevice(const KXDeviceDescription& description) override {
        KX_LOG_INFO("Device Browser: Did Device Remove : %s\n", description.deviceId.c_str());
        std::shared_ptr<DeviceRemoveThread> thread;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_addThreads.find(description.deviceId);
            if (it == m_addThreads.end()) {
                KX_LOG_ERROR("Unable to find device add callback thread for device %s\n", description.deviceId.c_str());
                return;
            }
            it->second->requestStop();
            thread = std::make_shared<DeviceRemoveThread>(this, it->second, description);
            m_addThreads.erase(it);
            m_threads.push_back(thread);
        }
        if (const int code = thread->startWithDescription())
            KX_LOG_ERROR("Device Browser: DidRemoveDevice failed with Error code: %i\n", code);
    }

    void DeviceBrowserDidAddDevice(KXDeviceDescription& description) override {
        KX_LOG_INFO("Device Browser Private: Device browser did add device\n");
        MadeCamera unused;
        MadeCamera* made = t_stepCamera ? t_stepCamera : &unused;
        KXCamera* camera = nullptr;
        try {
            auto* manager = new KXWinDeviceManager(description, m_options.access);
            camera = manager->GetCamera();
            // A description of no camera kind makes no camera: said, since the
            // steps below would otherwise stop on a null camera.
            if (!camera) {
                KX_LOG_ERROR("Device Browser Private: no camera for %s of kind '%s'\n", description.deviceId.c_str(),
                             description.kind.c_str());
                delete manager;
                return;
            }
            camera->SetOwner(manager);
            KXWinDeviceManager* replaced = nullptr;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                auto& slot = m_managers[description.key];
                replaced = slot;
                slot = manager;
                *made = MadeCamera{manager, camera};
            }
            if (replaced) keep(replaced->GetCamera());
            camera->SetBusy(true);
            camera->UpdateDeviceId();
            if (manager->IsMtpCamera()) {
                KX_LOG_INFO("Device Browser Private: Camera accepts PTP commands\n");
                // The camera's clock is read at a whole second of the computer's.
                std::this_thread::sleep_until(
                    std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now()));
            }
            if (IKXDeviceBrowserDelegate* delegate = m_delegate) delegate->DeviceBrowserDidAddDevice(m_browser, camera);
            camera->SetBusy(false);
        } catch (const std::exception& e) {
            // The busy flag stays set: the browser never deletes a camera
            // whose add step failed.
            KX_LOG_ERROR("Device Browser Private: An error occured in Device Browser Did Add Device\n%s\n", e.what());
        }
    }

    // Removes the camera that this device's own add step made: when the device came
    // back before this step ran, the slot already holds the newer camera, which stays.
    void DeviceBrowserDidRemoveDevice(KXDeviceDescription& description) override {
        KX_LOG_INFO("Device Browser Private: Device Browser Did Remove Device\n");
        const MadeCamera made = t_stepCamera ? *t_stepCamera : MadeCamera{};
        KXWinDeviceManager* manager = made.manager;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_managers.find(description.key);
            if (it != m_managers.end() && !it->second) {
                KX_LOG_ERROR("Device manager is NULL.\n");
                return;
            }
            const bool inSlot = manager && it != m_managers.end() && it->second == manager;
            if (!inSlot && !(made.camera && m_kept.count(made.camera))) {
                KX_LOG_ERROR("Device lookup failed.\n");
                return;
            }
            // Marked under the same lock: a DeleteCameras now waits for this step.
            m_removing[made.camera] = std::this_thread::get_id();
        }
        KXCamera* camera = made.camera;
        for (int i = 0; i < m_options.busyPolls; ++i)
            if (camera->IsBusy()) m_options.sleep(m_options.busyPoll);
        IKXDeviceBrowserDelegate* delegate = m_delegate;
        const bool mayDelete = delegate ? delegate->DeviceBrowserDidRemoveDevice(m_browser, camera) : false;
        bool destroy = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_managers.find(description.key);
            if (it != m_managers.end() && it->second == manager)
                m_managers.erase(it);
            else
                m_kept.erase(camera);  // replaced by the newer camera: it waited among the kept ones
            // Deleted by the delegate from inside its own report: done here, once.
            destroy = m_deleteAfterRemoval.erase(camera) > 0 || (mayDelete && !camera->IsBusy());
            if (!destroy) m_kept.insert(camera);
        }
        // The step counts as running until the camera is gone, so a DeleteCameras
        // waiting on it returns with the camera deleted.
        if (destroy) destroyCamera(camera);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_removing.erase(camera);
        }
        m_removalEnded.notify_all();
    }

    size_t DeleteCameras(const std::vector<KXCamera*>& cameras) {
        for (KXCamera* camera : cameras) {
            if (!camera) continue;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // A camera whose removal step still runs is deleted after it, never under it.
                const auto removing = m_removing.find(camera);
                if (removing != m_removing.end() && removing->second == std::this_thread::get_id()) {
                    m_deleteAfterRemoval.insert(camera);
                    continue;
                }
                m_removalEnded.wait(lock, [&] { return m_removing.count(camera) == 0; });
                // Only a camera this browser still holds: its removal step may have deleted it.
                bool held = m_kept.erase(camera) > 0;
                for (auto it = m_managers.begin(); !held && it != m_managers.end(); ++it)
                    if (it->second->GetCamera() == camera) {
                        m_managers.erase(it);
                        held = true;
                        break;
                    }
                if (!held) {
                    KX_LOG_INFO("Device Browser Private: camera already deleted\n");
                    continue;
                }
            }
            destroyCamera(camera);
        }
        return cameras.size();
    }

    void keep(KXCamera* camera) {
        if (!camera) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_kept.insert(camera);
    }

    // Waits for the add and remove steps under way; a step that asks is not waited for.
    void joinSteps() {
        std::vector<std::shared_ptr<DeviceStepThread>> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_threads.begin(); it != m_threads.end();) {
                if ((*it)->isCurrentStep()) {
                    ++it;
                } else {
                    threads.push_back(*it);
                    it = m_threads.erase(it);
                }
            }
        }
        for (auto& t : threads) t->requestStop();
        for (auto& t : threads) t->join();
    }

    // Caller holds m_mutex.
    void reapFinished() {
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if ((*it)->isDone()) {
                (*it)->join();
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
    }

    KXDeviceBrowser* m_browser;
    DeviceBrowserOptions m_options;
    std::atomic<IKXDeviceBrowserDelegate*> m_delegate{nullptr};
    std::unique_ptr<CameraListener> m_listener;
    std::mutex m_mutex;  // guards the maps, the kept set and the thread list
    std::map<std::string, KXWinDeviceManager*> m_managers;
    // The add-thread map and the thread list are the browser's rather than
    // the process's, and the steps hold this object, which outlives them, in
    // place of a thread context: the listener is the browser's too, and a
    // process may make more than one browser (the tests do). Finished step
    // threads are joined and deleted, so that a service running for weeks
    // keeps no thread object per arrival.
    std::map<std::string, std::shared_ptr<DeviceAddThread>> m_addThreads;
    std::vector<std::shared_ptr<DeviceStepThread>> m_threads;
    std::set<KXCamera*> m_kept;  // reported removed (or replaced) but not deleted
    std::map<KXCamera*, std::thread::id> m_removing;  // removal steps running, by their thread
    std::set<KXCamera*> m_deleteAfterRemoval;
    std::condition_variable m_removalEnded;
};

KXDeviceBrowser::KXDeviceBrowser(DeviceBrowserOptions options)
    : m_impl(std::make_unique<PrivateImplementation>(this, std::move(options))) {}

KXDeviceBrowser::~KXDeviceBrowser() = default;

void KXDeviceBrowser::SetDelegate(IKXDeviceBrowserDelegate* delegate) { m_impl->m_delegate = delegate; }

void KXDeviceBrowser::StartSession(KXCamera* camera) {
    KX_LOG_INFO("Device Browser Private: Starting session for camera\n");
    if (!camera) return;
    if (IKXCameraDelegate* delegate = camera->GetCameraDelegate()) delegate->CameraDidBecomeReady(camera);
    camera->LoadContents();
}

void KXDeviceBrowser::Start() {
    KX_LOG_INFO("Device Browser Private: Starting camera listener windows\n");
    m_impl->m_listener->StartMessageThread();
}

void KXDeviceBrowser::Stop() {
    KX_LOG_INFO("Device Browser Private: Stopping camera listener windows\n");
    m_impl->m_listener->Stop();
    // Once stopped, no step reaches the delegate, which may go next.
    m_impl->joinSteps();
}

void KXDeviceBrowser::Rescan() { m_impl->m_listener->EnumerateConnectedDevices(); }

size_t KXDeviceBrowser::DeleteCameras(std::vector<KXCamera*> cameras) { return m_impl->DeleteCameras(cameras); }

}  // namespace KavexDevice
