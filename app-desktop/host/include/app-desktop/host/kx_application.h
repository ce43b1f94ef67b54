#pragma once
// The host's application object: a file-open event for an exported-file list
// (".kxsc") hands the listed file to the media intake and deletes the list.
// Main thread only.
#include <QApplication>
#include <QString>

#include <memory>

class KXMediaIntake;

class KXApplication : public QApplication {
public:
    KXApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    // Events that arrive before this are swallowed.
    void setMediaIntake(std::shared_ptr<KXMediaIntake> intake) { m_intake = std::move(intake); }
    bool event(QEvent* e) override;

    // Reads "ExportedFiles" of the list, hands it to intake and deletes the list.
    // False (and the list kept) when the name is not ".kxsc" or no path is listed.
    static bool takeExportList(const QString& listPath, KXMediaIntake& intake);

private:
    std::shared_ptr<KXMediaIntake> m_intake;
};
