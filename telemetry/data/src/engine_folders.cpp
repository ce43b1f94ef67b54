#include "telemetry/data/engine_folders.h"

#include "telemetry/data/directory_info.h"
#include "telemetry/data/path.h"
#include "telemetry/data/vocabulary.h"

namespace Kinetrax {

EngineFolders& EngineFolders::GetInstance() {
    // Never destroyed, like the profile manager: a static that still reads a
    // folder while the process exits must not find the record gone.
    static EngineFolders* const instance = new EngineFolders;
    return *instance;
}

void EngineFolders::SetProgramFolder(const std::string& folder) {
    programFolder = folder;
    xdataPath = Path::Combine(folder, Names::kXdataTool);
    fitConverterPath = Path::Combine(folder, Names::kFitConverterTool);
    ffmpegPath = Path::Combine(folder, Names::kFfmpegTool);
    ffprobePath = Path::Combine(folder, Names::kFfprobeTool);
}

void EngineFolders::SetDataFolder(const std::string& folder) {
    dataFolder = DirectoryInfo(folder).getFullName();
    templatesFolder = Path::Combine(dataFolder, Names::kTemplatesFolder);
    fontsFolder = Path::Combine(dataFolder, Names::kFontsFolder);
}

std::string EngineFolders::GetSettingsFolder() const { return Path::Combine(dataFolder, Names::kSettingsFolder); }

std::string EngineFolders::GetDataTypesFilePath() const { return GetSettingsFolder() + Names::kDataTypesFile; }

}  // namespace Kinetrax
