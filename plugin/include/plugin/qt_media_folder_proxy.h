#pragma once
// "KavexMediaFolderService": watched folders for the pages and the plug-in.
// While indexings started here run, the computer is kept awake
// (sdk-core/platform/keep_awake.h); SignalSleepOnMain carries each change to the GUI thread.
//
// Threads: slots on the GUI thread; callbacks on the proxy's event thread.
#include <QString>
#include <memory>
#include <string>

#include "plugin/kavex_js_interop.h"
#include "sdk-core/platform/keep_awake.h"
#include "plugin/proxies/media_folder_proxy.h"

class QWebFrame;

class QtMediaFolderServiceMsgBusProxy : public KavexJSInteropQt, public KXMediaFolderServiceCallback {
    Q_OBJECT
public:
    QtMediaFolderServiceMsgBusProxy(QWebFrame* frame, KXMsgBus* bus);
    ~QtMediaFolderServiceMsgBusProxy() override;

    MediaFolderServiceMsgBusProxy* busProxy() { return m_proxy.get(); }
    int keepAwakeCount() const { return m_keepAwake.count(); }

    void folderListReceived(const KXMessageBus::MediaFolderService::KXWatchFolderListResponseMsg& m) override;
    void indexProgress(const KXMessageBus::MediaFolderService::KXIndexFolderProgressMsg& m) override;
    void indexFinished(const KXMessageBus::MediaFolderService::KXIndexFolderFinishMsg& m) override;

    static std::string folderListJson(const KXMessageBus::MediaFolderService::KXWatchFolderListResponseMsg& m);

signals:
    void GetWatchFoldersListResponse(QString jsonResult);
    void IndexWatchFolderProgress(QString jsonResult);
    void IndexWatchFolderFinish(QString jsonResult);
    void SignalSleepOnMain(bool sleep);

public slots:
    void GetWatchFolderListRequest();
    // For callers inside the program: pages have no KavexFileURI to pass.
    void AddWatchFolder(KavexFileURI watchFolderURI);
    void DeleteWatchFolder(int watchReferenceNumber);
    void IndexWatchFolder(QString folderPath);
    void SleepOnMain(bool sleep);

private:
    std::unique_ptr<MediaFolderServiceMsgBusProxy> m_proxy;
    KeepAwakeCounter m_keepAwake;  // GUI thread only
};
