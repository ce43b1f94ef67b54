// The fuzz target links the parsers and the transport without the platform
// layer: this stand-in for the MTP log keeps nothing and writes nothing.
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_logger.h"

namespace KavexMtp {

CLogger* CLogger::GetInstance() {
    static CLogger instance("", 0);
    return &instance;
}
CLogger::CLogger(const std::string&, std::time_t) {}
CLogger::~CLogger() {}
void CLogger::Log(const std::string&, HRESULT) {}
void CLogger::Log(const std::string&) {}
std::vector<std::string> CLogger::TakeLines() { return {}; }
std::string CLogger::FileNameFor(std::time_t) { return {}; }
void CLogger::append(const std::string&) {}

}  // namespace KavexMtp
