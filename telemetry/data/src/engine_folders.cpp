#include "telemetry/data/engine_folders.h"

#include "telemetry/data/directory_info.h"
#include "telemetry/data/path.h"
#include "telemetry/data/vocabulary.h"

namespace Kinetrax {

EngineFolders& EngineFolders::GetInstance() {
    static EngineFolders instance;
    return instance;
}

void EngineFolders::SetProgramFolder(const std::string& folder) {
    m_programFolder = folder;
    m_xdataPath = Path::Combine(folder, Names::kXdataTool);
    m_fitConverterPath = Path::Combine(folder, Names::kFitConverterTool);
    m_ffmpegPath = Path::Combine(folder, Names::kFfmpegTool);
    m_ffprobePath = Path::Combine(folder, Names::kFfprobeTool);
}

void EngineFolders::SetDataFolder(const std::string& folder) {
    m_dataFolder = DirectoryInfo(folder).getFullName();
    m_templatesFolder = Path::Combine(m_dataFolder, Names::kTemplatesFolder);
    m_fontsFolder = Path::Combine(m_dataFolder, Names::kFontsFolder);
}

std::string EngineFolders::GetSettingsFolder() const { return Path::Combine(m_dataFolder, Names::kSettingsFolder); }

std::string EngineFolders::GetDataTypesFilePath() const { return GetSettingsFolder() + Names::kDataTypesFile; }

}  // namespace Kinetrax
