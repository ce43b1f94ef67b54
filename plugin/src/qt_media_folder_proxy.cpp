#include "plugin/qt_media_folder_proxy.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "plugin/proxies/service_proxy.h"
#include "sdk-core/msgbus/json.h"
#include "plugin/page_signal.h"

using namespace KXMessageBus::MediaFolderService;

QtMediaFolderServiceMsgBusProxy::QtMediaFolderServiceMsgBusProxy(QWebFrame* frame, KXMsgBus* bus)
    : KavexJSInteropQt(frame, "KavexMediaFolderService") {
    connect(this, &QtMediaFolderServiceMsgBusProxy::SignalSleepOnMain, this,
            &QtMediaFolderServiceMsgBusProxy::SleepOnMain, Qt::AutoConnection);
    m_proxy = std::make_unique<MediaFolderServiceMsgBusProxy>(bus, this);
}

QtMediaFolderServiceMsgBusProxy::~QtMediaFolderServiceMsgBusProxy() { m_proxy.reset(); }

std::string QtMediaFolderServiceMsgBusProxy::folderListJson(const KXWatchFolderListResponseMsg& m) {
    const auto folders = m.getFolderList();
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    if (!folders.empty()) {
        w.Key("watch_folder_list");
        w.StartArray();
        for (const auto& f : folders) {
            const std::string path = KXMessageBus::jsonWireText(f.getWatchPath());
            w.StartObject();
            w.Key("watch_path");
            w.String(path.data(), static_cast<rapidjson::SizeType>(path.size()));
            w.Key("watch_reference_number");
            w.Int(f.getWatchReference());
            w.Key("missing");
            w.Bool(!f.getWatchConnected());
            w.EndObject();
        }
        w.EndArray();
    }
    w.EndObject();
    return buffer.GetString();
}

void QtMediaFolderServiceMsgBusProxy::folderListReceived(const KXWatchFolderListResponseMsg& m) {
    kxpage::emitOnOwnThread(this, &QtMediaFolderServiceMsgBusProxy::GetWatchFoldersListResponse,
        QString::fromStdString(folderListJson(m)));
}

void QtMediaFolderServiceMsgBusProxy::indexProgress(const KXIndexFolderProgressMsg& m) {
    kxpage::emitOnOwnThread(this, &QtMediaFolderServiceMsgBusProxy::IndexWatchFolderProgress, QString::fromStdString(
        KXJsonObjectText().addInt("index_folder_progress_percent", m.getIndexFolderProgress()).str()));
}

void QtMediaFolderServiceMsgBusProxy::indexFinished(const KXIndexFolderFinishMsg& m) {
    const KavexFileURI folder = m.getFolderURIData().getFileURI();
    kxpage::emitOnOwnThread(this, &QtMediaFolderServiceMsgBusProxy::IndexWatchFolderFinish,
        QString::fromStdString(KXJsonObjectText()
                                                           .addInt("folder_count", m.getFolderCount())
                                                           .add("folder_path", folder ? folder->getAbsolutePath() : "")
                                                           .add("prevent_zero_alert", m.getPreventZeroAlert())
                                                           .str()));
    kxpage::emitOnOwnThread(this, &QtMediaFolderServiceMsgBusProxy::SignalSleepOnMain, true);
}

void QtMediaFolderServiceMsgBusProxy::AddWatchFolder(KavexFileURI watchFolderURI) {
    m_proxy->addWatch(watchFolderURI);
}

void QtMediaFolderServiceMsgBusProxy::GetWatchFolderListRequest() { m_proxy->getWatchList(); }

void QtMediaFolderServiceMsgBusProxy::DeleteWatchFolder(int watchReferenceNumber) {
    m_proxy->deleteWatch(watchReferenceNumber);
}

// An empty path is asked for too: the service answers it as a folder with nothing to
// index, and that answer releases the keep-awake request raised here.
void QtMediaFolderServiceMsgBusProxy::IndexWatchFolder(QString folderPath) {
    m_proxy->indexFolder(makeFileURI(folderPath.toStdString()));
    kxpage::emitOnOwnThread(this, &QtMediaFolderServiceMsgBusProxy::SignalSleepOnMain, false);
}

void QtMediaFolderServiceMsgBusProxy::SleepOnMain(bool sleep) { m_keepAwake.change(sleep); }
