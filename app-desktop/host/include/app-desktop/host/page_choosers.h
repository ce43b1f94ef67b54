#pragma once
// The file and folder choosers the page object offers. The dialogs sit behind
// an interface so that tests (and test scripts, through the test paths)
// answer without a modal loop. Main thread only.
#include <QString>

class HostChooser {
public:
    virtual ~HostChooser() = default;
    // The chosen path, "" when the user cancelled.
    virtual QString chooseFile(const QString& caption, const QString& filter) = 0;
    virtual QString chooseFolder(const QString& startFolder) = 0;
};

// Qt's file dialogs, without parent.
class DialogChooser : public HostChooser {
public:
    QString chooseFile(const QString& caption, const QString& filter) override;
    QString chooseFolder(const QString& startFolder) override;
};

// In test mode the choosers answer with these paths instead of asking.
struct HostTestPaths {
    bool testMode = false;
    QString mediaSourceFile;
    QString offloadFolder;
    QString watchFolder;
};
