/*
 * Passes the page's export commands to the message bus and the bus's job states back to the page
 * as signals. A command returns the proxy's int result unchanged, while each callback writes a
 * debug line and then emits one signal through kxpage::emitOnOwnThread. The page therefore learns
 * how a job ended from ExportFinish, ExportCancel or ExportError, not from a command's return
 * value.
 */
#include "plugin/qt_export_proxy.h"

#include <QDebug>

#include "plugin/page_signal.h"

QtExportServiceMsgBusProxy::QtExportServiceMsgBusProxy(QWebFrame* frame, KXMsgBus* bus)
    : KavexJSInteropQt(frame, "KavexExportService"), m_proxy(std::make_unique<ExportServiceMsgBusProxy>(bus, this)) {}

// Ended here, while the other members still exist, because the proxy was given this object to call
// back.
QtExportServiceMsgBusProxy::~QtExportServiceMsgBusProxy() { m_proxy.reset(); }

void QtExportServiceMsgBusProxy::exportProgress(double numerator, double denominator) {
    qDebug().nospace() << "Export Worker Progress " << numerator / denominator << "%";
    // Both numbers go out as they came, which leaves the division to the page.
    kxpage::emitOnOwnThread(this, &QtExportServiceMsgBusProxy::ExportProgress, numerator, denominator);
}

void QtExportServiceMsgBusProxy::exportInProgress() {
    qDebug() << "Export Worker returned Job Status of 'In Progress'";
    kxpage::emitOnOwnThread(this, &QtExportServiceMsgBusProxy::ExportStart);
}

void QtExportServiceMsgBusProxy::exportCancelled() {
    qDebug() << "Export Worker returned Job Status of 'Cancelled'";
    kxpage::emitOnOwnThread(this, &QtExportServiceMsgBusProxy::ExportCancel);
}

void QtExportServiceMsgBusProxy::exportSucceeded() {
    qDebug() << "Export Worker returned Job Status of 'Success'";
    kxpage::emitOnOwnThread(this, &QtExportServiceMsgBusProxy::ExportFinish);
}

void QtExportServiceMsgBusProxy::exportFailed() {
    qDebug() << "Export Worker returned Job Status of 'Error'";
    kxpage::emitOnOwnThread(this, &QtExportServiceMsgBusProxy::ExportError);
}

// The page's JSON is forwarded as text and is not parsed here.
int QtExportServiceMsgBusProxy::ExportMedia(QString json) { return m_proxy->exportMedia(json.toStdString()); }
int QtExportServiceMsgBusProxy::StartExport() { return m_proxy->startExport(); }
int QtExportServiceMsgBusProxy::CancelExport() { return m_proxy->cancelExport(); }
int QtExportServiceMsgBusProxy::PauseExport() { return m_proxy->pauseExport(); }
