#pragma once
// Localised display texts of gauges, read once at engine start from the
// settings folder's "KavexTelemetry.i18n.<xx>_XX.json" files. Written only by
// Initialize, before any reader; read without a lock afterwards.
#include <map>
#include <string>

namespace Kinetrax {

class LocalizationManager {
public:
    static LocalizationManager& GetInstance();

    // Rebuilds the tables; a standard exception becomes KTException
    // "LocalizationManager::Initialize() failed: " + what().
    void Initialize();
    // The stored text, or the caller's default (no fall-back between languages).
    const std::string& GetLocalizedString(const std::string& language, const std::string& key,
                                          const std::string& defaultText) const;

private:
    LocalizationManager() = default;
    void readFile(const std::string& path, const std::string& language);

    std::map<std::string, std::map<std::string, std::string>> m_tables;
};

}  // namespace Kinetrax
