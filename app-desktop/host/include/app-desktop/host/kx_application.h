#pragma once
// The host's application object: a file-open event for an exported-file list
// (".kxsc") hands the listed file to the media intake and deletes the list.
// Main thread only.
#include <QApplication>
#include <QString>

class KXMediaIntake;

class KXApplication : public QApplication {
public:
    KXApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    // The host's intake, not owned; cleared before the host goes. Events that
    // arrive while none is set are swallowed.
    void setMediaIntake(KXMediaIntake* intake) { m_intake = intake; }
    bool event(QEvent* e) override;

    // Reads "ExportedFiles" of the list, hands it to intake and deletes the list.
    // False (and the list kept) when the name is not ".kxsc" or no path is listed.
    static bool takeExportList(const QString& listPath, KXMediaIntake& intake);

private:
    KXMediaIntake* m_intake = nullptr;
};
