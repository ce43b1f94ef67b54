// libFuzzer target: arbitrary answers to the cloud calls of the settings
// object (sign-in, token renewal, user id, new users, identities, location,
// the user's account and its analytics choice) and of the device manager
// (authenticate, authorize, provision, deauthorize), through a request
// back-end that answers every request with the input: the first byte picks
// the status, the rest is the body, handed over in two pieces. Also the
// installed cloud configuration "com.kavex.cloudsdk.json".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "cloudsdk/cloud_config.h"
#include "cloudsdk/kxsdk_http.h"
#include "cloudsdk/kxsdk_morvane_device_manager.h"
#include "cloudsdk/kxsdk_morvane_oauth2.h"
#include "cloudsdk/settings.h"
#include "testsupport/fuzz_scratch.h"

namespace {

using WriteFunction = size_t (*)(char*, size_t, size_t, void*);

// One global answer, set at the start of each input and read by getinfo and perform, so every
// request made for that input gets the same status and body.
struct Answer {
    long status = 200;
    std::string body;
} answer;

// Holds just the two options that perform needs to deliver a body.
struct FakeRequest {
    WriteFunction write = nullptr;
    void* writeData = nullptr;
};

// The library sees an opaque request pointer that really points to a FakeRequest. Every function
// of the back-end casts it back, and destroy has to delete it as that type.
kxsdk_http_request* create() { return reinterpret_cast<kxsdk_http_request*>(new FakeRequest); }
int destroy(kxsdk_http_request* r) {
    delete reinterpret_cast<FakeRequest*>(r);
    return 0;
}
// Options arrive as untyped pointers, the write callback included. All other options are accepted
// and ignored, so no call fails for lack of support here.
int setopt(kxsdk_http_request* r, int option, void* value) {
    auto* f = reinterpret_cast<FakeRequest*>(r);
    if (option == KXSDK_OPT_WRITE_FUNCTION) f->write = reinterpret_cast<WriteFunction>(value);
    if (option == KXSDK_OPT_WRITE_DATA) f->writeData = value;
    return 0;
}
// The type behind out depends on the item asked for: a long for the status, a string pointer for
// the address. For other items out is left untouched although 0 is returned.
int getinfo(kxsdk_http_request*, int info, void* out) {
    if (info == KXSDK_INFO_RESPONSE_CODE) *static_cast<long*>(out) = answer.status;
    if (info == KXSDK_INFO_EFFECTIVE_URL) *static_cast<const char**>(out) = "https://cloud.example/";
    return 0;
}
int formadd(kxsdk_http_request*, int, ...) { return 0; }
// Copies the text without escaping it. A length of zero or less means the text is zero-terminated,
// and the extra zeroed byte terminates the copy. The memory comes from the SDK's own allocator,
// not from new, since the caller takes it over.
char* escape(kxsdk_http_request*, const char* text, int length) {
    const size_t n = length > 0 ? size_t(length) : std::strlen(text);
    char* out = static_cast<char*>(kxsdk_calloc(1, n + 1));
    if (out) std::memcpy(out, text, n);
    return out;
}
int perform(kxsdk_http_request* r) {
    auto* f = reinterpret_cast<FakeRequest*>(r);
    if (!f->write) return 0;
    // The callback takes a non-const pointer, so it gets a copy; the shared answer has to stay
    // intact for the next request.
    std::string body = answer.body;
    const size_t half = body.size() / 2;
    // A body of 5 bytes is delivered as 2 and 3, which makes the receiver join pieces. One byte
    // comes in a single piece, and an empty body causes no callback at all. A callback that
    // accepts fewer bytes than offered fails the request.
    if (half && f->write(&body[0], 1, half, f->writeData) != half) return -1;
    if (body.size() > half && f->write(&body[half], 1, body.size() - half, f->writeData) != body.size() - half)
        return -1;
    return 0;
}
// Initialised by position, so the order must follow the members of kxsdk_http_backend.
const kxsdk_http_backend kBackend = {create, destroy, setopt, getinfo, formadd, escape, perform};

// Picked by the first input byte modulo the 14 entries: byte 20 gives index 6, status 401.
// Reordering or extending the list changes what saved inputs mean.
constexpr long kStatuses[] = {200, 201, 202, 204, 206, 400, 401, 403, 404, 409, 422, 429, 500, 503};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The status byte is required; without this check size - 1 below would wrap around for an
    // empty input.
    if (size < 1) return 0;
    answer.status = kStatuses[data[0] % (sizeof kStatuses / sizeof kStatuses[0])];
    answer.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);

    // Created afresh for each input, so tokens or ids taken from one answer cannot influence the
    // next and a finding can be reproduced from its input alone.
    KXSDKMorvane::Settings settings;
    settings.setBaseUrl("https://cloud.example");
    settings.setUserAgent("fuzz");
    settings.setClientCredentials("id", "secret");
    settings.setAccessToken("access");
    settings.setRefreshToken("refresh");
    settings.setDeviceId("device");
    settings.setDeviceToken("device-token");
    kxsdk_morvane_settings* handle = settings.handle();
    // The back-end must be in place before the first call so that requests end in the fake and not
    // on the network. If it cannot be installed, the input is dropped.
    if (!handle || kxsdk_morvane_settings_set_request_backend(handle, &kBackend) != 0) return 0;

    settings.loginWithPassword("user@example.com", "pw", "root");
    settings.refreshTokens();
    settings.retrieveUserId();
    settings.createUser("A", "B", "a@b.c", "pw", true, "DE", "de", false);
    settings.createUserWithIdentity("A", "B", "pw", "facebook", "t", "DE", "de");
    settings.loginWithIdentity("root", "facebook", "t");
    kxsdk_morvane_oauth2_identity_link_request link{"t", "facebook", nullptr};
    settings.linkIdentity(link);
    KXSDKMorvane::Location location;
    settings.lookupLocation(&location);
    KXSDKMorvane::AccountInfo account;
    // The change is sent only with an account that was read successfully. The flag is forced on
    // because the fuzzed body may not have contained the choice.
    if (settings.getAccountInfo(&account) == 0) {
        account.has_analytics_opt_in = true;
        settings.setAnalyticsOptIn(account);
    }

    kxsdk_morvane_device_manager_authenticate_request authenticate{"device", "device-token"};
    // Starts out null and goes to its destroyer whatever the call returned, so a response left
    // behind by a failed call is released as well. The three calls below follow the same pattern.
    kxsdk_morvane_device_manager_authenticate_response* authenticated = nullptr;
    kxsdk_morvane_device_manager_authenticate_v2_private(handle, &authenticate, &authenticated);
    kxsdk_morvane_device_manager_authenticate_response_destroy(authenticated);
    kxsdk_morvane_device_manager_authorize_request authorize{"device", "access", "device-token", "Camera"};
    kxsdk_morvane_device_manager_authorize_response* authorized = nullptr;
    kxsdk_morvane_device_manager_authorize_v2(handle, &authorize, &authorized);
    kxsdk_morvane_device_manager_authorize_response_destroy(authorized);
    // Zeroed first, so the members not named here are null or 0; the address count must match the
    // number of array slots filled.
    kxsdk_morvane_device_manager_provision_request provision{};
    provision.device_id = "device";
    provision.model_type = "VR5";
    provision.mac_addresses[0] = "00:11:22:33:44:55";
    provision.mac_address_count = 1;
    kxsdk_morvane_device_manager_provision_response* provisioned = nullptr;
    kxsdk_morvane_device_manager_provision_v2(handle, &provision, &provisioned);
    kxsdk_morvane_device_manager_provision_response_destroy(provisioned);
    kxsdk_morvane_device_manager_deauthorize_request deauthorize{"device"};
    kxsdk_morvane_device_manager_deauthorize_response* deauthorized = nullptr;
    kxsdk_morvane_device_manager_deauthorize_v2(handle, &deauthorize, &deauthorized);
    kxsdk_morvane_device_manager_deauthorize_response_destroy(deauthorized);

    KXSDKMorvane::CloudConfig config;
    std::string error;
    // The same bytes, without the status byte, are now read as a configuration file, written under
    // the name the class defines. An environment is looked up only after a successful load.
    if (config.loadFile(kztest::writeFuzzInput(KXSDKMorvane::CloudConfig::kFileName, data + 1, size - 1), &error))
        (void)config.environment("production");
    return 0;
}
