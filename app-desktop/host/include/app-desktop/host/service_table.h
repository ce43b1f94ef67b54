#pragma once
// The fixed table from service names to the suite's programs. Nothing else
// maps a name coming from the bus to a program. It is LauncherMsgBusClient::serviceExecutable's
// table, kept here because the shutdown worker looks the same programs up.
#include <string>
#include <vector>

namespace host {

// The program of a service name (exact, case-sensitive), or empty.
std::string serviceProgram(const std::string& service);
// Every row, in table order.
struct ServiceRow {
    const char* service;
    const char* program;
    // The retained topic on which the service says it is ready; null when it says nothing.
    const char* readyTopic;
};
const std::vector<ServiceRow>& serviceTable();
// The service's ready topic, or empty.
std::string serviceReadyTopic(const std::string& service);

// Job ids and bus names that reach topics or file names: [A-Za-z0-9_-]{1,64}.
bool isValidJobId(const std::string& id);

}  // namespace host
