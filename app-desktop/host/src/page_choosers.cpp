#include "app-desktop/host/page_choosers.h"

#include <QFileDialog>

QString DialogChooser::chooseFile(const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileName(nullptr, caption, QString(), filter);
}

QString DialogChooser::chooseFolder(const QString& startFolder) {
    return QFileDialog::getExistingDirectory(nullptr, QString(), startFolder, QFileDialog::ShowDirsOnly);
}
