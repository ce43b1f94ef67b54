#pragma once
// The telemetry engine's folders: the program folder with the tool programs
// beside it, and the data folder with its templates, fonts and settings. One
// per process, filled during the engine's initialisation before any reader
// (no lock); every field is empty until set. The overlay engine calls this
// record EngineSettings; it is this one class under its own name.
#include <string>

namespace Kinetrax {

class EngineFolders {
public:
    static EngineFolders& GetInstance();

    void SetProgramFolder(const std::string& folder);
    // Keeps the folder's full (absolute) name.
    void SetDataFolder(const std::string& folder);

    const std::string& GetProgramFolder() const { return programFolder; }
    const std::string& GetXdataPath() const { return xdataPath; }
    const std::string& GetFitConverterPath() const { return fitConverterPath; }
    const std::string& GetFfmpegPath() const { return ffmpegPath; }
    const std::string& GetFfprobePath() const { return ffprobePath; }
    const std::string& GetDataFolder() const { return dataFolder; }
    const std::string& GetTemplatesFolder() const { return templatesFolder; }
    const std::string& GetFontsFolder() const { return fontsFolder; }
    std::string GetSettingsFolder() const;
    std::string GetDataTypesFilePath() const;

private:
    EngineFolders() = default;
    EngineFolders(const EngineFolders&) = delete;
    EngineFolders& operator=(const EngineFolders&) = delete;

    std::string programFolder;
    std::string xdataPath;
    std::string fitConverterPath;
    std::string ffmpegPath;
    std::string ffprobePath;
    std::string dataFolder;
    std::string templatesFolder;
    std::string fontsFolder;
};

}  // namespace Kinetrax
