#include "plugin/qt_export_proxy.h"

#include <QDebug>

QtExportServiceMsgBusProxy::QtExportServiceMsgBusProxy(QWebFrame* frame, KXMsgBus* bus)
    : KavexJSInteropQt(frame, "KavexExportService"), m_proxy(std::make_unique<ExportServiceMsgBusProxy>(bus, this)) {}

QtExportServiceMsgBusProxy::~QtExportServiceMsgBusProxy() { m_proxy.reset(); }

void QtExportServiceMsgBusProxy::exportProgress(double numerator, double denominator) {
    qDebug().nospace() << "Export Worker Progress " << (denominator != 0 ? numerator / denominator : 0.0) << "%";
    emit ExportProgress(numerator, denominator);
}

void QtExportServiceMsgBusProxy::exportInProgress() {
    qDebug() << "Export Worker returned Job Status of 'In Progress'";
    emit ExportStart();
}

void QtExportServiceMsgBusProxy::exportCancelled() {
    qDebug() << "Export Worker returned Job Status of 'Cancelled'";
    emit ExportCancel();
}

void QtExportServiceMsgBusProxy::exportSucceeded() {
    qDebug() << "Export Worker returned Job Status of 'Success'";
    emit ExportFinish();
}

void QtExportServiceMsgBusProxy::exportFailed() {
    qDebug() << "Export Worker returned Job Status of 'Error'";
    emit ExportError();
}

int QtExportServiceMsgBusProxy::ExportMedia(QString json) { return m_proxy->exportMedia(json.toStdString()); }
int QtExportServiceMsgBusProxy::StartExport() { return m_proxy->startExport(); }
int QtExportServiceMsgBusProxy::CancelExport() { return m_proxy->cancelExport(); }
int QtExportServiceMsgBusProxy::PauseExport() { return m_proxy->pauseExport(); }
