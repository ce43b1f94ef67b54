#pragma once
// The telemetry engine's folders: the program folder with the tool programs
// beside it, and the data folder with its templates, fonts and settings. One
// per process, filled during the engine's initialisation before any reader
// (no lock); every field is empty until set.
#include <string>

namespace Kinetrax {

class EngineFolders {
public:
    static EngineFolders& GetInstance();

    void SetProgramFolder(const std::string& folder);
    // Keeps the folder's full (absolute) name.
    void SetDataFolder(const std::string& folder);

    const std::string& GetProgramFolder() const { return m_programFolder; }
    const std::string& GetXdataPath() const { return m_xdataPath; }
    const std::string& GetFitConverterPath() const { return m_fitConverterPath; }
    const std::string& GetFfmpegPath() const { return m_ffmpegPath; }
    const std::string& GetFfprobePath() const { return m_ffprobePath; }
    const std::string& GetDataFolder() const { return m_dataFolder; }
    const std::string& GetTemplatesFolder() const { return m_templatesFolder; }
    const std::string& GetFontsFolder() const { return m_fontsFolder; }
    std::string GetSettingsFolder() const;
    std::string GetDataTypesFilePath() const;

private:
    EngineFolders() = default;
    EngineFolders(const EngineFolders&) = delete;
    EngineFolders& operator=(const EngineFolders&) = delete;

    std::string m_programFolder;
    std::string m_xdataPath;
    std::string m_fitConverterPath;
    std::string m_ffmpegPath;
    std::string m_ffprobePath;
    std::string m_dataFolder;
    std::string m_templatesFolder;
    std::string m_fontsFolder;
};

}  // namespace Kinetrax
