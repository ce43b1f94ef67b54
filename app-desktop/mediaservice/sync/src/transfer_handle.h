#pragma once
// What the cloud component's file transfers share: a settings handle of their
// own (no token, so no bearer from it) with its header list, and the lower-case
// extension of a file name.
#include <cctype>
#include <string>

#include "cloudsdk/kxsdk_http.h"

struct CloudTransferHandle {
    CloudTransferHandle() { kxsdk_morvane_settings_create(&settings, " ", nullptr, nullptr, "SyncService"); }
    ~CloudTransferHandle() {
        if (settings)
            kxsdk_morvane_settings_destroy(settings);
        if (headers)
            gtl_value_destroy(headers);
    }
    CloudTransferHandle(const CloudTransferHandle&) = delete;
    CloudTransferHandle& operator=(const CloudTransferHandle&) = delete;
    gtl_value* list() {
        if (!headers)
            headers = gtl_list_new();
        return headers;
    }
    kxsdk_morvane_settings* settings = nullptr;
    gtl_value* headers = nullptr;
};

inline std::string lowerFileExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}
