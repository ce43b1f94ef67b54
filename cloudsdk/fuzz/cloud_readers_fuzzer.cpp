// Arbitrary answer bodies through the cloud readers other than the media
// ones: users, music, OAuth2, rules, locations and account management. Each
// response is released by its own destroyer, so leaks and overruns both show.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cloudsdk/kxsdk_morvane_account_management.h"
#include "cloudsdk/kxsdk_morvane_locations.h"
#include "cloudsdk/kxsdk_morvane_media2_write.h"
#include "cloudsdk/kxsdk_morvane_music.h"
#include "cloudsdk/kxsdk_morvane_oauth2.h"
#include "read_once.h"

// Runs one fuzz input through a fixed series of JSON readers, each paired with the response type
// it fills and the function that releases it. The readers share nothing but the unchanged input,
// so their order does not matter and a new reader can be added as one more call. No status byte is
// split off: the whole input is the body, unlike in the fuzzer that goes through the settings
// object.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built with an explicit length, so zero bytes inside the input are kept and an empty input
    // becomes an empty body.
    const std::string body(reinterpret_cast<const char*>(data), size);
    // The three parts of each call belong together: the parser must fill the type named in the
    // angle brackets, and the destroyer must be the one for that same type.
    readOnce<kxsdk_morvane_account_get_by_id_response>(body, json_parse_account_management_account_get_by_id_response,
                                                       kxsdk_morvane_account_management_account_get_by_id_response_destroy);
    readOnce<kxsdk_morvane_locations_get_geoip_response>(body, json_parse_locations_get_geoip_response,
                                                         kxsdk_morvane_locations_get_geoip_response_destroy);
    readOnce<kxsdk_morvane_music_catalogue_get_response>(body, json_parse_music_catalogue_get_response,
                                                         kxsdk_morvane_music_catalogue_get_response_destroy);
    readOnce<kxsdk_morvane_oauth2_access_token_response>(body, json_parse_request_access_token_via_refresh_flow_response,
                                                         kxsdk_morvane_oauth2_access_token_response_destroy);
    readOnce<kxsdk_morvane_oauth2_password_flow_response>(body, json_parse_request_access_token_via_password_flow_response,
                                                          kxsdk_morvane_oauth2_password_flow_response_destroy);
    readOnce<kxsdk_morvane_oauth2_assertion_flow_response>(
        body, json_parse_request_access_token_via_assertion_flow_response,
        kxsdk_morvane_oauth2_assertion_flow_response_destroy);
    readOnce<kxsdk_morvane_oauth2_user_id_response>(body, json_parse_get_kavex_user_id_response,
                                                    kxsdk_morvane_oauth2_user_id_response_destroy);
    readOnce<kxsdk_morvane_oauth2_create_user_2_response>(body, json_parse_oauth2_create_user_2_response,
                                                          kxsdk_morvane_oauth2_create_user_2_response_destroy);
    // The error parser fills the same response type as the success parser above, so both share a
    // destroyer; each still gets a call of its own.
    readOnce<kxsdk_morvane_oauth2_create_user_2_response>(body, json_parse_oauth2_create_user_2_response_error_response,
                                                          kxsdk_morvane_oauth2_create_user_2_response_destroy);
    readOnce<kxsdk_morvane_oauth2_identity_link_response>(body, json_parse_oauth2_identity_link_response,
                                                          kxsdk_morvane_oauth2_identity_link_response_destroy);
    // Same pairing as for creating a user: the error form of the identity link answer is read from
    // the same body and released by the same function.
    readOnce<kxsdk_morvane_oauth2_identity_link_response>(
        body, json_parse_oauth2_identity_link_response_error_response,
        kxsdk_morvane_oauth2_identity_link_response_destroy);
    readOnce<kxsdk_morvane_rules_get_response>(body, json_parse_rules_get_response,
                                               kxsdk_morvane_rules_get_response_destroy);
    return 0;
}
