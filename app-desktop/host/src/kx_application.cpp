#include "app-desktop/host/kx_application.h"

#include <QFile>
#include <QFileOpenEvent>
#include <QSettings>

#include "app-desktop/host/media_intake.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_uri.h"

bool KXApplication::takeExportList(const QString& listPath, KXMediaIntake& intake) {
    if (!listPath.endsWith(".kxsc", Qt::CaseInsensitive)) return false;
    const QByteArray listed = QSettings(listPath, QSettings::NativeFormat).value("ExportedFiles").toByteArray();
    KavexFileURI uri = makeFileURI(listed.toStdString());
    const std::string path = uri ? uri->getAbsolutePath() : std::string();
    // A list that names no file is kept and nothing is handed over: an empty path would
    // reach the media service as an add request for no file.
    if (listed.trimmed().isEmpty() || path.empty()) {
        KX_LOG_WARNING("KXApplication: an exported-file list names no file; kept\n");
        return false;
    }
    intake.addExportedMedia(QString::fromStdString(path));
    QFile::remove(listPath);
    return true;
}

bool KXApplication::event(QEvent* e) {
    if (e->type() != QEvent::FileOpen) return QApplication::event(e);
    if (m_intake) takeExportList(static_cast<QFileOpenEvent*>(e)->file(), *m_intake);
    return true;
}
